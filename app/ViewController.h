#pragma once

#include "AVFoundation/AVAudioPlayer.h"
#include "Foundation/NSTimer.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIViewController.h"

#include <optional>
#include <string>

// The title screen: the version check with the terms of use, the opening
// of about 2.8 s, the title pulse, and the touch that flips to the
// photo-choice screen.
class ViewController : public UIViewController, public UIAlertViewDelegate {
public:
    ViewController() = default;
    // Sounds still playing play to their end.
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;
    bool setOutlet(const std::string& name, const UIViewPtr& view) override;

    void alertView_clickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;

    // The opening's steps.
    void Opning_00();
    void OpningFin_01(const std::optional<std::string>& animationID, bool finished, void* context);
    void OpningFin_02(const std::optional<std::string>& animationID, bool finished, void* context);
    void OpningFin_03(const std::optional<std::string>& animationID, bool finished, void* context);
    void AnimeFin_00(const std::optional<std::string>& animationID, bool finished, void* context);
    void light_00();
    void light_01();
    void light_02();
    void light_03();
    // One tick of the title pulse.
    void start(NSTimer& timer);

    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;

    // The outlets, by name ("back", "op_00" .. "image_03"); the effect tables
    // name their views so. nullptr for any other name.
    UIImageViewPtr outlet(const std::string& name) const;
    AVAudioPlayerPtr player(int index) const;

    // The screen's process-wide values: the pulse timer and its direction.
    static NSTimerPtr titlePulseTimer();
    static bool titlePulseRising();
    // Back to the values at process start, for a new launch in one process.
    static void resetProcessState();

private:
    void versionGate();
    void showTermsAlert();
    void startOpening();
    UIImageViewPtr* field(const std::string& name);

    UIImageViewPtr back;
    UIImageViewPtr op_00;
    UIImageViewPtr op_01;
    UIImageViewPtr op_02;
    UIImageViewPtr op_03;
    UIImageViewPtr op_04;
    UIImageViewPtr op_05;
    UIImageViewPtr image_00;
    UIImageViewPtr image_01;
    UIImageViewPtr image_02;
    UIImageViewPtr image_03;
    AVAudioPlayerPtr player_00;
    AVAudioPlayerPtr player_01;
    AVAudioPlayerPtr player_02;
    AVAudioPlayerPtr player_03;
};
