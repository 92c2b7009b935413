#include "SecondViewController.h"

// Its outlets arrive with the screen's behaviour; the layout's views are
// shown as they are until then.
bool SecondViewController::setOutlet(const std::string&, const UIViewPtr&) { return true; }
