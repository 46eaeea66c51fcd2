// Must not compile: a module above the platform reaches for GTK. The platform's own header comes
// first and must be found, so the only failure is the toolkit's header.
#include "platform/platform.hpp"
#include "setup/app_setup.hpp"

#include <gtk/gtk.h>

int main() { return gtk_init_check(nullptr, nullptr) ? 0 : 1; }
