// The words the record and the commands use for the runtime's enumerations:
// one table each, read both ways.
#pragma once

#include "com_object.h"

#include <optional>
#include <string>
#include <string_view>

namespace dorv::standin {

template <class Enum>
struct Name {
  Enum value;
  const char* word;
};

inline constexpr Name<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> resource_contexts[] = {
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, "all"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, "document"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET, "stylesheet"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE, "image"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA, "media"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT, "font"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, "script"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST, "xml_http_request"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, "fetch"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK, "text_track"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE, "event_source"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET, "websocket"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST, "manifest"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE, "signed_exchange"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING, "ping"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT, "csp_violation_report"},
    {COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER, "other"},
};

inline constexpr Name<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> request_sources[] = {
    {COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT, "document"},
    {COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER, "shared_worker"},
    {COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER, "service_worker"},
    {COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL, "all"},
};

inline constexpr Name<COREWEBVIEW2_SCRIPT_DIALOG_KIND> dialog_kinds[] = {
    {COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, "alert"},
    {COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, "confirm"},
    {COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, "prompt"},
    {COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, "beforeunload"},
};

inline constexpr Name<COREWEBVIEW2_PROCESS_FAILED_KIND> process_failures[] = {
    {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, "browser_exited"},
    {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, "render_exited"},
    {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, "render_unresponsive"},
};

inline constexpr Name<COREWEBVIEW2_MOVE_FOCUS_REASON> focus_reasons[] = {
    {COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC, "programmatic"},
    {COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT, "next"},
    {COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS, "previous"},
};

inline constexpr Name<COREWEBVIEW2_KEY_EVENT_KIND> key_event_kinds[] = {
    {COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "key_down"},
    {COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, "key_up"},
    {COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, "system_key_down"},
    {COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, "system_key_up"},
};

inline constexpr Name<COREWEBVIEW2_WEB_ERROR_STATUS> web_errors[] = {
    {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, "unknown"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, "operation_canceled"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, "cannot_connect"},
};

inline constexpr Name<COREWEBVIEW2_PERMISSION_KIND> permission_kinds[] = {
    {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, "unknown"},
    {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "microphone"},
    {COREWEBVIEW2_PERMISSION_KIND_CAMERA, "camera"},
    {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, "geolocation"},
    {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, "notifications"},
    {COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS, "other_sensors"},
    {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, "clipboard_read"},
    {COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS, "multiple_automatic_downloads"},
    {COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE, "file_read_write"},
    {COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, "autoplay"},
    {COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS, "local_fonts"},
    {COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES, "midi_system_exclusive_messages"},
    {COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT, "window_management"},
    {COREWEBVIEW2_PERMISSION_KIND_PERSISTENT_STORAGE, "persistent_storage"},
};

inline constexpr Name<COREWEBVIEW2_PERMISSION_STATE> permission_states[] = {
    {COREWEBVIEW2_PERMISSION_STATE_DEFAULT, "default"},
    {COREWEBVIEW2_PERMISSION_STATE_ALLOW, "allow"},
    {COREWEBVIEW2_PERMISSION_STATE_DENY, "deny"},
};

// The word for `value`; its number for one the table lacks.
template <class Enum, size_t size>
std::string word_of(const Name<Enum> (&names)[size], Enum value) {
  for (const auto& name : names) {
    if (name.value == value) return name.word;
  }
  return std::to_string(static_cast<long long>(value));
}

template <class Enum, size_t size>
std::optional<Enum> value_of(const Name<Enum> (&names)[size], std::string_view word) {
  for (const auto& name : names) {
    if (name.word == word) return name.value;
  }
  return std::nullopt;
}

}  // namespace dorv::standin
