#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSObject.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewController.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One view of a scene as the storyboard describes it.
struct UIStoryboardViewLayout {
    std::string outlet; // "" for a view without an outlet
    std::string className = "UIView";
    CGRect frame{};
    std::vector<std::string> images; // UIImageView: picture file names
    CGFloat alpha = 1;
    bool hidden = false;
    std::optional<std::array<CGFloat, 4>> background; // RGBA
    std::optional<bool> interaction;
    UIViewContentMode contentMode = UIViewContentMode::ScaleToFill;
    std::string text; // UILabel
    CGFloat fontSize = 17;
    std::string align = "left";
    std::optional<std::array<CGFloat, 4>> textColor;
    bool enabled = true;                                        // UIButton
    std::vector<std::pair<std::uint32_t, std::string>> actions; // UIButton: events, action name
    bool delegateToOwner = false;                               // delegate=owner
};

struct UIStoryboardScene {
    std::string name;
    std::string className;
    std::string identifier;
    std::optional<std::array<CGFloat, 4>> background;
    std::vector<UIStoryboardViewLayout> views;
};

struct UIStoryboardSegueLayout {
    std::string identifier;
    std::string from;
    std::string to;
};

class UIStoryboardSegue : public NSObject {
public:
    UIStoryboardSegue(std::string identifier, UIViewControllerPtr source, UIViewControllerPtr destination)
        : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination))
    {
    }
    const std::string& identifier() const { return identifier_; }
    UIViewControllerPtr sourceViewController() const { return source_; }
    UIViewControllerPtr destinationViewController() const { return destination_; }
    // A modal segue: the source presents the destination, animated.
    void perform();

private:
    std::string identifier_;
    UIViewControllerPtr source_;
    UIViewControllerPtr destination_;
};

// A storyboard: the file "<name>.storyboard" of the bundle, in this
// project's line format (see resources/README.md). It names scenes by a
// scene name and a controller class (registered with NSRegisterClass),
// optionally with a storyboard identifier, lists each scene's views in
// back-to-front order, and lists the segues between scenes.
class UIStoryboard : public NSObject, public std::enable_shared_from_this<UIStoryboard> {
public:
    // nil when the bundle has no such storyboard or it does not parse (the
    // reason goes to the system log).
    static std::shared_ptr<UIStoryboard> storyboardWithName(const std::string& name, const NSBundle& bundle);
    static std::shared_ptr<UIStoryboard> storyboardWithText(const std::string& name, const std::string& text,
                                                            std::string* error = nullptr);

    const std::string& name() const { return name_; }
    CGSize designSize() const { return size_; }
    const std::vector<UIStoryboardScene>& scenes() const { return scenes_; }

    UIViewControllerPtr instantiateInitialViewController();
    UIViewControllerPtr instantiateViewControllerWithIdentifier(const std::string& identifier);

    // Used by the controllers: the scene's root view with its views, each
    // handed to the controller's outlets.
    UIViewPtr makeSceneView(const std::string& scene, UIViewController& controller) const;
    std::shared_ptr<UIStoryboardSegue> segueFrom(const std::string& scene, const std::string& identifier,
                                                 const UIViewControllerPtr& source);

private:
    // Both throw on a malformed storyboard.
    void readLine(const std::string& line);
    void check() const;
    UIViewControllerPtr instantiateScene(const UIStoryboardScene& scene);
    const UIStoryboardScene* scene(const std::string& name) const;

    std::string name_;
    CGSize size_{320, 568};
    std::string initial_;
    std::vector<UIStoryboardScene> scenes_;
    std::vector<UIStoryboardSegueLayout> segues_;
};
using UIStoryboardPtr = std::shared_ptr<UIStoryboard>;
