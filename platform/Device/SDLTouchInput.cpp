#include "Device/SDLTouchInput.h"

bool SDLTouchInput::handle(const SDL_Event& event, UIWindow& window, int width, int height, int pointerX,
                           int pointerY)
{
    switch (event.type) {
    // A touch screen also sends mouse events made from its touches; the
    // finger events stand for those.
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT || event.button.which == SDL_TOUCH_MOUSEID)
            return false;
        if (event.type == SDL_MOUSEBUTTONDOWN)
            window.touchDown(pointAt(event.button.x, event.button.y));
        else
            window.touchUp(pointAt(event.button.x, event.button.y));
        return true;
    case SDL_MOUSEMOTION:
        if (!(event.motion.state & SDL_BUTTON_LMASK) || event.motion.which == SDL_TOUCH_MOUSEID)
            return false;
        window.touchMove(pointAt(event.motion.x, event.motion.y));
        return true;
    case SDL_MOUSEWHEEL: {
        // A notch of the wheel moves the content kWheelNotchPoints; turning it
        // towards the user shows what lies below.
        const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (notches == 0)
            return false;
        window.scrollWheel(pointAt(pointerX, pointerY), -UIWindow::kWheelNotchPoints * notches);
        return true;
    }
    // The screens take one touch at a time: the first finger down is it,
    // until it lifts; other fingers are ignored.
    case SDL_FINGERDOWN:
        if (fingerDown_)
            return false;
        fingerDown_ = true;
        finger_ = event.tfinger.fingerId;
        window.touchDown(pointAt(event.tfinger.x * width, event.tfinger.y * height));
        return true;
    case SDL_FINGERMOTION:
        if (!fingerDown_ || event.tfinger.fingerId != finger_)
            return false;
        window.touchMove(pointAt(event.tfinger.x * width, event.tfinger.y * height));
        return true;
    case SDL_FINGERUP:
        if (!fingerDown_ || event.tfinger.fingerId != finger_)
            return false;
        fingerDown_ = false;
        window.touchUp(pointAt(event.tfinger.x * width, event.tfinger.y * height));
        return true;
    case SDL_KEYDOWN: {
        // The keys that move what is shown; held down, they repeat.
        UIKey key;
        switch (event.key.keysym.sym) {
        case SDLK_UP:
            key = UIKey::UpArrow;
            break;
        case SDLK_DOWN:
            key = UIKey::DownArrow;
            break;
        case SDLK_PAGEUP:
            key = UIKey::PageUp;
            break;
        case SDLK_PAGEDOWN:
            key = UIKey::PageDown;
            break;
        case SDLK_HOME:
            key = UIKey::Home;
            break;
        case SDLK_END:
            key = UIKey::End;
            break;
        default:
            return false;
        }
        return window.keyDown(key);
    }
    case SDL_DROPFILE:
        if (!event.drop.file)
            return false;
        window.dropFile(event.drop.file);
        return true;
    default:
        return false;
    }
}
