#include "AppClasses.h"

#include "AppDelegate.h"
#include "Foundation/NSClassRegistry.h"
#include "SecondViewController.h"
#include "ThirdViewController.h"
#include "ViewController.h"

void TavroRegisterAppClasses()
{
    NSRegisterClass<AppDelegate>("AppDelegate");
    NSRegisterClass<ViewController>("ViewController");
    NSRegisterClass<SecondViewController>("SecondViewController");
    NSRegisterClass<ThirdViewController>("ThirdViewController");
}
