/*
 * Reads a storyboard text, line by line, into scenes of view layouts and segues, and later makes
 * view controllers and their views from them. storyboardWithName loads the file, and
 * storyboardWithText parses it: readLine handles each line, viewLayout turns a view line's
 * key=value words into a layout checked against the built-in and registered classes, and check
 * runs once after the last line. instantiateScene makes a controller from its registered class
 * name and ties it back to this storyboard, so makeSceneView can build that scene's views later,
 * wiring outlets, delegates and actions. Every syntax error is a ParseError, reported once with
 * its line number.
 */
#include "UIKit/UIStoryboard.h"

#include "Foundation/NSClassRegistry.h"
#include "Foundation/NSLog.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {
using Attributes = std::map<std::string, std::string>;

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// The whole text must be used and finite: "12" gives 12, while "12px", "inf" or "" throw.
double number(const std::string& text)
{
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        throw ParseError("not a number: " + text);
    }
    if (used != text.size() || !std::isfinite(value))
        throw ParseError("not a number: " + text);
    return value;
}

CGRect rect(const std::string& text)
{
    // "0,20,320,44" gives x 0, y 20, width 320, height 44; a negative position is allowed, a
    // negative size is not.
    const auto parts = split(text, ',');
    if (parts.size() != 4)
        throw ParseError("a frame is x,y,width,height: " + text);
    const CGRect r = CGRectMake(number(parts[0]), number(parts[1]), number(parts[2]), number(parts[3]));
    if (r.size.width < 0 || r.size.height < 0)
        throw ParseError("negative size: " + text);
    return r;
}

std::array<CGFloat, 4> colour(const std::string& text)
{
    // Each hex pair fills one channel in order, and alpha stays 1 without a fourth pair: "#ff8000"
    // gives 1, 128/255 (about 0.502), 0 and 1.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
        throw ParseError("a colour is #rrggbb or #rrggbbaa: " + text);
    std::array<CGFloat, 4> rgba{0, 0, 0, 1};
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const std::string pair = text.substr(i + 1, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw ParseError("bad colour: " + text);
        // i steps 0, 2, 4 (and 6), so i / 2 is the channel index and i + 1 skips the '#'.
        rgba[i / 2] = std::stoi(pair, nullptr, 16) / 255.0;
    }
    return rgba;
}

bool flag(const std::string& text)
{
    if (text == "yes" || text == "1")
        return true;
    if (text == "no" || text == "0")
        return false;
    throw ParseError("a flag is yes or no: " + text);
}

UIViewContentMode contentMode(const std::string& text)
{
    if (text == "scaleToFill")
        return UIViewContentMode::ScaleToFill;
    if (text == "aspectFit")
        return UIViewContentMode::ScaleAspectFit;
    if (text == "aspectFill")
        return UIViewContentMode::ScaleAspectFill;
    if (text == "center")
        return UIViewContentMode::Center;
    throw ParseError("unknown content mode: " + text);
}

// Text values are written with %20 for spaces and %25 for the percent sign.
std::string unescapeText(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0 && text.compare(i, 3, "%20") == 0) {
            out += ' ';
            i += 2;
        } else if (text[i] == '%' && text.compare(i, 3, "%25") == 0) {
            out += '%';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "touchUpInside:tapBtn,touchDown:onDown": control events and action names.
std::vector<std::pair<std::uint32_t, std::string>> actions(const std::string& text)
{
    static const std::map<std::string, std::uint32_t> events{
        {"touchDown", UIControlEventTouchDown},
        {"touchUpInside", UIControlEventTouchUpInside},
        {"touchUpOutside", UIControlEventTouchUpOutside}};
    std::vector<std::pair<std::uint32_t, std::string>> result;
    for (const auto& item : split(text, ',')) {
        const auto colon = item.find(':');
        // An item with no colon, or an unknown event name, leaves event at end() so that both
        // cases fail the same check.
        const auto event = colon == std::string::npos ? events.end() : events.find(item.substr(0, colon));
        if (event == events.end() || colon + 1 == item.size())
            throw ParseError("an action is event:name: " + item);
        result.emplace_back(event->second, item.substr(colon + 1));
    }
    return result;
}

// A view class registered by name (NSRegisterClass), such as the banner
// views of the ad frameworks.
UIViewPtr makeRegisteredView(const std::string& className)
{
    const auto factory = NSClassFromString(className);
    return factory ? std::dynamic_pointer_cast<UIView>(factory()) : nullptr;
}

// Checks a class by making one view of it and dropping that view.
bool registeredViewClass(const std::string& className) { return makeRegisteredView(className) != nullptr; }

UIColorPtr toColor(const std::array<CGFloat, 4>& c) { return UIColor::colorWithRed(c[0], c[1], c[2], c[3]); }

UIViewPtr makePlainView(const UIStoryboardViewLayout& entry) { return UIView::viewWithFrame(entry.frame); }

UIViewPtr makeImageView(const UIStoryboardViewLayout& entry)
{
    auto imageView = std::make_shared<UIImageView>(entry.frame);
    if (!entry.images.empty())
        imageView->setImage(UIImageNamed(entry.images.front()));
    return imageView;
}

UIViewPtr makeLabel(const UIStoryboardViewLayout& entry)
{
    auto label = std::make_shared<UILabel>(entry.frame);
    label->setText(entry.text);
    label->setFontSize(entry.fontSize);
    label->setTextAlignment(entry.align == "center"      ? NSTextAlignment::Center
                                : entry.align == "right" ? NSTextAlignment::Right
                                                         : NSTextAlignment::Left);
    if (entry.textColor)
        label->setTextColor(toColor(*entry.textColor));
    return label;
}

UIViewPtr makeButton(const UIStoryboardViewLayout& entry)
{
    auto button = std::make_shared<UIButton>(entry.frame);
    if (!entry.images.empty())
        button->setImage(UIImageNamed(entry.images.front()), UIControlStateNormal);
    if (entry.images.size() > 1)
        button->setImage(UIImageNamed(entry.images[1]), UIControlStateHighlighted);
    if (!entry.text.empty())
        button->setTitle(entry.text, UIControlStateNormal);
    button->setEnabled(entry.enabled);
    return button;
}

// A registered class (see viewClasses) placed at the layout's frame; an
// image view among them shows the layout's first picture.
UIViewPtr makeRegisteredViewAt(const UIStoryboardViewLayout& entry)
{
    // Falls back to a plain view when the class makes no UIView; setFrame then applies the layout
    // frame to either kind.
    UIViewPtr view = makeRegisteredView(entry.className);
    if (!view)
        view = UIView::viewWithFrame(entry.frame);
    view->setFrame(entry.frame);
    const auto imageView = std::dynamic_pointer_cast<UIImageView>(view);
    if (imageView && !entry.images.empty())
        imageView->setImage(UIImageNamed(entry.images.front()));
    return view;
}

// The view classes of UIKit a storyboard line can name, each with the
// function that makes its view from the line's attributes. A new UIKit view
// class is one more row. Views of other frameworks and of the app (the ad
// banners) cannot be listed here: they are registered by name with
// NSRegisterClass, and made by makeRegisteredViewAt.
using ViewMaker = UIViewPtr (*)(const UIStoryboardViewLayout&);

const std::map<std::string, ViewMaker>& viewClasses()
{
    static const std::map<std::string, ViewMaker> table{
        {"UIView", makePlainView},
        {"UIImageView", makeImageView},
        {"UILabel", makeLabel},
        {"UIButton", makeButton},
    };
    return table;
}

UIViewPtr makeView(const UIStoryboardViewLayout& entry)
{
    // Views of the built-in classes come from the table, and every other class name goes to the
    // registry. The common attributes are then set on whichever view came back.
    const auto maker = viewClasses().find(entry.className);
    UIViewPtr view = maker != viewClasses().end() ? maker->second(entry) : makeRegisteredViewAt(entry);
    view->setName(entry.outlet);
    view->setAlpha(entry.alpha);
    view->setHidden(entry.hidden);
    view->setContentMode(entry.contentMode);
    if (entry.background)
        view->setBackgroundColor(toColor(*entry.background));
    if (entry.interaction)
        view->setUserInteractionEnabled(*entry.interaction);
    return view;
}

// "word key=value key=value ..." after the keyword and the name.
Attributes attributes(const std::vector<std::string>& tokens, std::size_t from)
{
    Attributes result;
    // Tokens are split on whitespace, so no value can hold a space (text uses %20). A repeated key
    // keeps its last value, and a value may hold further '=' signs.
    for (std::size_t i = from; i < tokens.size(); ++i) {
        const auto eq = tokens[i].find('=');
        if (eq == std::string::npos || eq == 0)
            throw ParseError("expected key=value: " + tokens[i]);
        result[tokens[i].substr(0, eq)] = tokens[i].substr(eq + 1);
    }
    return result;
}

// Removes the key as it reads it, so whatever remains in the map afterwards is an attribute nobody
// reads. A missing key and an empty value both give "", which callers treat as absent.
std::string take(Attributes& a, const std::string& key)
{
    const auto found = a.find(key);
    if (found == a.end())
        return {};
    std::string value = found->second;
    a.erase(found);
    return value;
}

UIStoryboardViewLayout viewLayout(const std::string& outlet, Attributes a)
{
    UIStoryboardViewLayout entry;
    // "-" stands for a view with no outlet; an empty outlet is later skipped when outlets are
    // connected.
    entry.outlet = outlet == "-" ? std::string() : outlet;
    if (auto v = take(a, "class"); !v.empty())
        entry.className = v;
    // The class is checked here, while the file is read, so a bad name fails with its line number
    // and not when the scene's views are made.
    if (!viewClasses().count(entry.className) && !registeredViewClass(entry.className))
        throw ParseError("unknown view class: " + entry.className);
    const std::string frame = take(a, "frame");
    if (frame.empty())
        throw ParseError("view " + outlet + " has no frame");
    entry.frame = rect(frame);
    if (auto v = take(a, "image"); !v.empty())
        entry.images = split(v, ',');
    if (auto v = take(a, "alpha"); !v.empty())
        entry.alpha = number(v);
    if (auto v = take(a, "hidden"); !v.empty())
        entry.hidden = flag(v);
    if (auto v = take(a, "background"); !v.empty())
        entry.background = colour(v);
    if (auto v = take(a, "interaction"); !v.empty())
        entry.interaction = flag(v);
    if (auto v = take(a, "content"); !v.empty())
        entry.contentMode = contentMode(v);
    if (auto v = take(a, "text"); !v.empty())
        entry.text = unescapeText(v);
    if (auto v = take(a, "font"); !v.empty())
        entry.fontSize = number(v);
    if (auto v = take(a, "align"); !v.empty())
        entry.align = v;
    if (auto v = take(a, "color"); !v.empty())
        entry.textColor = colour(v);
    if (auto v = take(a, "enabled"); !v.empty())
        entry.enabled = flag(v);
    if (auto v = take(a, "action"); !v.empty())
        entry.actions = actions(v);
    // The only delegate a line can name is the screen's own controller, connected in
    // makeSceneView.
    if (auto v = take(a, "delegate"); !v.empty()) {
        if (v != "owner")
            throw ParseError("a view's delegate can only be its screen (delegate=owner): " + v);
        entry.delegateToOwner = true;
    }
    // Every known key has been taken by now, so any key still present is misspelt or unsupported;
    // the first in key order is reported.
    if (!a.empty())
        throw ParseError("unknown attribute: " + a.begin()->first);
    return entry;
}

} // namespace

void UIStoryboardSegue::perform()
{
    // Presents the destination over the source, animated, with no completion; with either side
    // missing nothing happens.
    if (source_ && destination_)
        source_->presentViewController(destination_, true, nullptr);
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const std::string& name,
                                                               const NSBundle& bundle)
{
    const std::string path = bundle.pathForResource(name, "storyboard");
    std::ifstream in(path, std::ios::binary);
    // A missing resource gives an empty path, and an unopened file fails too; both are logged and
    // give nullptr.
    if (path.empty() || !in) {
        NSLog("storyboard %s not found", name.c_str());
        return nullptr;
    }
    std::ostringstream text;
    // Reads the whole file as bytes before parsing, so line counting happens in storyboardWithText
    // alone.
    text << in.rdbuf();
    std::string error;
    auto storyboard = storyboardWithText(name, text.str(), &error);
    if (!storyboard)
        NSLog("storyboard %s: %s", name.c_str(), error.c_str());
    return storyboard;
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithText(const std::string& name,
                                                               const std::string& text, std::string* error)
{
    auto storyboard = std::make_shared<UIStoryboard>();
    storyboard->name_ = name;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            ++number;
            storyboard->readLine(line);
        }
        // Resetting the number makes errors found by check read "at the end:", since they belong
        // to no single line.
        number = 0;
        storyboard->check();
    } catch (const ParseError& e) {
        if (error)
            *error = (number > 0 ? "line " + std::to_string(number) + ": " : std::string("at the end: "))
                + e.what();
        // A partly read storyboard is dropped, so callers get either a whole checked storyboard or
        // nullptr.
        return nullptr;
    }
    return storyboard;
}

void UIStoryboard::readLine(const std::string& line)
{
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;)
        tokens.push_back(word);
    // Blank lines and lines whose first word starts with '#' are skipped.
    if (tokens.empty() || tokens[0][0] == '#')
        return;
    const std::string& keyword = tokens[0];
    if (keyword == "storyboard") {
        Attributes a = attributes(tokens, 1);
        // "size=320x568" splits on 'x' into two numbers; anything but exactly two parts throws. A
        // later storyboard line replaces both size and initial.
        const auto size = split(take(a, "size"), 'x');
        if (size.size() != 2)
            throw ParseError("storyboard needs size=WxH");
        size_ = CGSizeMake(::number(size[0]), ::number(size[1]));
        initial_ = take(a, "initial");
    } else if (keyword == "scene" && tokens.size() >= 2) {
        Attributes a = attributes(tokens, 2);
        UIStoryboardScene scene;
        scene.name = tokens[1];
        scene.className = take(a, "class");
        scene.identifier = take(a, "id");
        if (auto v = take(a, "background"); !v.empty())
            scene.background = colour(v);
        if (scene.className.empty())
            throw ParseError("scene " + scene.name + " has no class");
        scenes_.push_back(std::move(scene));
    } else if (keyword == "view" && tokens.size() >= 2) {
        // A view belongs to the latest scene above it, so scene lines must come before their
        // views.
        if (scenes_.empty())
            throw ParseError("view outside a scene");
        scenes_.back().views.push_back(viewLayout(tokens[1], attributes(tokens, 2)));
    } else if (keyword == "segue" && tokens.size() >= 2) {
        Attributes a = attributes(tokens, 2);
        segues_.push_back({tokens[1], take(a, "from"), take(a, "to")});
    } else {
        throw ParseError("unknown line");
    }
}

void UIStoryboard::check() const
{
    // An initial scene that is not given or not defined fails here; the initial name is only
    // checked once all scenes are read.
    if (!scene(initial_))
        throw ParseError("no initial scene");
    for (const auto& segue : segues_)
        if (!scene(segue.from) || !scene(segue.to))
            throw ParseError("segue " + segue.identifier + " joins unknown scenes");
}

const UIStoryboardScene* UIStoryboard::scene(const std::string& name) const
{
    // A linear search that returns the first scene of a repeated name. The pointer points into
    // scenes_ and stays valid only while no scene is added.
    for (const auto& s : scenes_)
        if (s.name == name)
            return &s;
    return nullptr;
}

UIViewControllerPtr UIStoryboard::instantiateScene(const UIStoryboardScene& scene)
{
    const auto factory = NSClassFromString(scene.className);
    // A missing factory, or one that makes no UIViewController, gives nullptr with a log line.
    auto controller = factory ? std::dynamic_pointer_cast<UIViewController>(factory()) : nullptr;
    if (!controller) {
        NSLog("storyboard %s: no view controller class %s", name_.c_str(), scene.className.c_str());
        return nullptr;
    }
    // shared_from_this needs the storyboard to be owned by a shared_ptr, as storyboardWithText
    // makes it.
    controller->setStoryboard(shared_from_this(), scene.name);
    return controller;
}

UIViewControllerPtr UIStoryboard::instantiateInitialViewController()
{
    const auto* initial = scene(initial_);
    return initial ? instantiateScene(*initial) : nullptr;
}

UIViewControllerPtr UIStoryboard::instantiateViewControllerWithIdentifier(const std::string& identifier)
{
    for (const auto& s : scenes_)
        if (!identifier.empty() && s.identifier == identifier)
            return instantiateScene(s);
    NSLog("storyboard %s has no scene with identifier %s", name_.c_str(), identifier.c_str());
    return nullptr;
}

UIViewPtr UIStoryboard::makeSceneView(const std::string& sceneName, UIViewController& controller) const
{
    const auto* s = scene(sceneName);
    // The root view fills the screen, whatever height the layout was made for.
    auto root = UIView::viewWithFrame(UIScreen::mainScreen().bounds());
    if (!s)
        return root;
    root->setBackgroundColor(s->background ? toColor(*s->background) : UIColor::whiteColor());
    // Views are added in file order, so a later line's view is added after those above it. Outlet,
    // delegate and action failures are logged and the view is kept.
    for (const auto& entry : s->views) {
        auto view = makeView(entry);
        root->addSubview(view);
        if (!entry.outlet.empty() && !controller.setOutlet(entry.outlet, view))
            NSLog("storyboard %s: scene %s has no outlet %s", name_.c_str(), sceneName.c_str(),
                  entry.outlet.c_str());
        if (entry.delegateToOwner
            && !view->connectDelegate(std::static_pointer_cast<NSObject>(controller.shared_from_this())))
            NSLog("storyboard %s: scene %s cannot be the delegate of %s", name_.c_str(), sceneName.c_str(),
                  entry.className.c_str());
        // Actions are connected only on controls; the actions of a view that is no UIControl are
        // ignored.
        if (const auto control = std::dynamic_pointer_cast<UIControl>(view)) {
            for (const auto& [events, action] : entry.actions)
                if (!controller.connectAction(action, *control, events))
                    NSLog("storyboard %s: scene %s has no action %s", name_.c_str(), sceneName.c_str(),
                          action.c_str());
        }
    }
    return root;
}

std::shared_ptr<UIStoryboardSegue> UIStoryboard::segueFrom(const std::string& sceneName,
                                                           const std::string& identifier,
                                                           const UIViewControllerPtr& source)
{
    for (const auto& segue : segues_) {
        // The first segue matching both scene and identifier wins; if its destination cannot be
        // made, later matches are not tried.
        if (segue.from != sceneName || segue.identifier != identifier)
            continue;
        const auto* target = scene(segue.to);
        auto destination = target ? instantiateScene(*target) : nullptr;
        if (!destination)
            return nullptr;
        return std::make_shared<UIStoryboardSegue>(identifier, source, destination);
    }
    return nullptr;
}
