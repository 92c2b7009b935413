#pragma once

#include "UIKit/UIViewController.h"

// Starting over from a screen: retry on the result screen and a cancel on
// the photo-choice screen flip a fresh photo-choice screen of the
// storyboard over the screen in front. Nothing leads back from it, so once
// the flip is over it becomes the window's root: the screens under it leave
// the window and are released with their pictures as soon as nothing else
// (a conversion still running, a timer) holds them. Main thread.
//
// Needs the screen in front, with its storyboard. Gives the fresh screen,
// being presented; nil when the storyboard has none.
UIViewControllerPtr presentFreshPhotoScreen(UIViewController& front);
