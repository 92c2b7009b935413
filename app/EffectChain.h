#pragma once

#include "Foundation/NSObjectPerform.h"
#include "UIKit/UIView.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

// The screens' effect chains as tables, one row a view: where it goes, over
// how long, and when the chain's next step comes, so that a chain's
// timeline reads in one place. The screens keep their named operations
// (timers, delayed calls and did-stop callbacks reach them by name); each
// one plays its rows through the helpers here.
//
// Rows name their view as the screen's outlet does; it is looked up with
// the screen's outlet(name) when the row plays, so a row needs that name
// to be an outlet the screen has filled. Main thread only, as every view
// change.

// Where a row takes its view: an alpha, and a centre unless it stays.
struct EffectTarget {
    CGFloat alpha = 0;
    std::optional<CGPoint> center = std::nullopt;
};

// Sets the view's alpha, then its centre when the target names one; inside
// an open transaction both animate.
void moveToTarget(UIView& view, const EffectTarget& target);

// One glint of a chain of delayed calls. `operation` is the screen's named
// operation that plays the row; `delay` is the time from the start of the
// row before it (for the first row, from startGlints). The view is shown at
// once, first moved to `from` when given; then a transaction of `duration`
// seconds, without an id or a delegate and with the default curve, takes it
// to `target`.
template <class Owner>
struct GlintRow {
    void (Owner::*operation)();
    const char* view;
    EffectTarget target;
    double duration;
    double delay;
    std::optional<CGPoint> from = std::nullopt;
};

// Schedules the chain's first row after its delay.
template <class Owner, std::size_t N>
void startGlints(const std::shared_ptr<Owner>& owner, const GlintRow<Owner> (&chain)[N])
{
    NSObjectPerformSelectorAfterDelay(owner, chain[0].operation, chain[0].delay);
}

// Plays the row of `operation`, then schedules the next row's operation
// after that row's delay; the last row ends the chain. An operation that is
// not in the chain does nothing.
template <class Owner, std::size_t N>
void playGlint(const std::shared_ptr<Owner>& owner, const GlintRow<Owner> (&chain)[N],
               void (Owner::*operation)())
{
    for (std::size_t i = 0; i < N; ++i) {
        if (chain[i].operation != operation)
            continue;
        const GlintRow<Owner>& row = chain[i];
        const auto view = owner->outlet(row.view);
        if (row.from)
            view->setCenter(*row.from);
        view->setAlpha(1);
        UIView::beginAnimations(std::nullopt, nullptr);
        UIView::setAnimationDuration(row.duration);
        moveToTarget(*view, row.target);
        UIView::commitAnimations();
        if (i + 1 < N)
            NSObjectPerformSelectorAfterDelay(owner, chain[i + 1].operation, chain[i + 1].delay);
        return;
    }
}

// One view's part in a named transaction. A transaction's rows share its
// id, and its first row gives the duration and the curve (none: the
// default).
struct TransactionRow {
    const char* transaction;
    const char* view;
    EffectTarget target;
    double duration;
    std::optional<UIViewAnimationCurve> curve = std::nullopt;
};

// The first row of `transaction`; nullptr when the table has none.
template <std::size_t N>
const TransactionRow* firstRow(const TransactionRow (&rows)[N], const char* transaction)
{
    for (const TransactionRow& row : rows)
        if (std::strcmp(row.transaction, transaction) == 0)
            return &row;
    return nullptr;
}

// Runs the rows of `transaction` as one transaction of that id, with the
// owner as its delegate and `didStop` (when given) as its end callback;
// each view moves to its target in the table's order. Needs: the table
// has the transaction.
template <class Owner, std::size_t N>
void playTransaction(const std::shared_ptr<Owner>& owner, const TransactionRow (&rows)[N],
                     const char* transaction,
                     void (Owner::*didStop)(const std::optional<std::string>&, bool, void*) = nullptr)
{
    const TransactionRow* first = firstRow(rows, transaction);
    UIView::beginAnimations(std::string(transaction), nullptr);
    UIView::setAnimationDuration(first->duration);
    UIView::setAnimationDelegate(owner);
    if (didStop)
        UIView::setAnimationDidStopSelector(didStop);
    if (first->curve)
        UIView::setAnimationCurve(*first->curve);
    for (const TransactionRow& row : rows)
        if (std::strcmp(row.transaction, transaction) == 0)
            moveToTarget(*owner->outlet(row.view), row.target);
    UIView::commitAnimations();
}
