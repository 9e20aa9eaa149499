#include "platform/linux/spelling.h"

#include <string_view>
#include <vector>

namespace dorv::platform {
namespace {

// GLib lists each preferred language with and without its encoding and
// variant, most specific first, and ends with "C". A dictionary is named by
// the language and the country alone ("pt_BR", "en").
std::vector<const gchar*> locale_languages() {
  std::vector<const gchar*> languages;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    const std::string_view language(*name);
    if (language == "C" || language == "POSIX") continue;
    if (language.find_first_of(".@") != std::string_view::npos) continue;
    languages.push_back(*name);
  }
  return languages;
}

}  // namespace

// The first spelling call loads the spell checker's providers and their
// libraries into this process, whatever the languages turn out to be: a
// locale that names none (C, POSIX) makes no call, and costs nothing.
void check_spelling(WebKitWebContext* context) {
  auto languages = locale_languages();
  if (languages.empty()) return;
  languages.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, languages.data());
  const gchar* const* kept = webkit_web_context_get_spell_checking_languages(context);
  webkit_web_context_set_spell_checking_enabled(context, kept != nullptr && *kept != nullptr);
}

}  // namespace dorv::platform
