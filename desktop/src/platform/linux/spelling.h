// Marking misspelt words in the page's text fields.
#pragma once

#include <webkit2/webkit2.h>

namespace dorv::platform {

// Checks spelling in the languages of the person's locale, in their order of
// preference; the engine leaves out those it has no dictionary for. Nothing
// is checked when none is left, and a locale that names no language (C,
// POSIX) leaves the spell checker unloaded.
void check_spelling(WebKitWebContext* context);

}  // namespace dorv::platform
