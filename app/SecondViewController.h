#pragma once

#include "UIKit/UIViewController.h"

// The photo-choice screen. For now it only shows its layout.
class SecondViewController : public UIViewController {
public:
    bool setOutlet(const std::string& name, const UIViewPtr& view) override;
};
