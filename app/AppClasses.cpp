/*
 * Registers the app delegate, the three screen controllers and both banner views under the names
 * used to look them up, each name spelled exactly as the type it maps to.
 */
#include "AppClasses.h"

#include "AppDelegate.h"
#include "FallbackAd/FallbackAdView.h"
#include "Foundation/NSClassRegistry.h"
#include "SecondViewController.h"
#include "ThirdViewController.h"
#include "ViewController.h"
#include "iAd/ADBannerView.h"

void TavroRegisterAppClasses()
{
    NSRegisterClass<AppDelegate>("AppDelegate");
    NSRegisterClass<ViewController>("ViewController");
    NSRegisterClass<SecondViewController>("SecondViewController");
    NSRegisterClass<ThirdViewController>("ThirdViewController");
    // The banner views the result screen's layout names.
    NSRegisterClass<ADBannerView>("ADBannerView");
    NSRegisterClass<FallbackAdView>("FallbackAdView");
}
