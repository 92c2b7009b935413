/*
 * Applies an effect row's target to a view: alpha, then optional centre.
 */
#include "EffectChain.h"

void moveToTarget(UIView& view, const EffectTarget& target)
{
    view.setAlpha(target.alpha);
    if (target.center)
        view.setCenter(*target.center);
}
