#include "platform/windows/own_origin.h"

// windows.h before every other system header.
#include <shlwapi.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/com.h"
#include "platform/windows/win32.h"

namespace dorv::platform {
namespace {

constexpr wchar_t own_origin_filter[] = L"https://dorv.invalid/*";
constexpr std::string_view own_origin = "https://dorv.invalid";

// The path of an own-origin address: "/index.html" of "https://…/index.html?x".
std::string own_path(std::string_view address) {
  address.remove_prefix(std::min(address.size(), own_origin.size()));
  address = address.substr(0, address.find_first_of("?#"));
  return address.empty() ? "/" : std::string(address);
}

// Each response is made afresh: its nonce is in the page and in the policy
// header. Any other path of the origin is not found.
void answer_own_request(ICoreWebView2WebResourceRequestedEventArgs* args,
                        ICoreWebView2Environment* environment, OwnPageSource own_pages) {
  ComPointer<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Request(request.out())) || FAILED(request->get_Uri(&uri))) return;
  const std::string address = take_string(uri);
  if (!address.starts_with(own_origin)) return;
  const auto page = own_pages != nullptr ? own_pages(own_path(address)) : std::nullopt;
  const std::string body = page ? page->body : std::string();
  ComPointer<IStream> stream = ComPointer<IStream>::adopt(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  const std::string headers = page ? "Content-Type: " + page->mime_type +
                                         "\r\nContent-Security-Policy: " + page->content_security_policy
                                   : std::string("Content-Type: text/plain");
  ComPointer<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment->CreateWebResourceResponse(stream.get(), page ? 200 : 404,
                                                       page ? L"OK" : L"Not Found",
                                                       win32::wide(headers).c_str(), response.out()))) {
    args->put_Response(response.get());
  }
}

// Every request to the own origin, from every frame and worker: the
// deprecated filter sees only the main frame and its same-origin frames, so
// it serves only runtimes without the one that replaced it.
HRESULT filter_own_origin(ICoreWebView2* view) {
  ComPointer<ICoreWebView2> held = ComPointer<ICoreWebView2>::share(view);
  if (auto sourced = held.as<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
    return sourced->AddWebResourceRequestedFilterWithRequestSourceKinds(
        own_origin_filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  }
  return view->AddWebResourceRequestedFilter(own_origin_filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

}  // namespace

HRESULT serve_own_origin(ICoreWebView2* view, ICoreWebView2Environment* environment,
                         OwnPageSource own_pages) {
  HRESULT result = filter_own_origin(view);
  if (FAILED(result)) return result;
  // The handler lives as long as the view, and keeps the environment the
  // responses are made in.
  auto kept = std::make_shared<ComPointer<ICoreWebView2Environment>>(
      ComPointer<ICoreWebView2Environment>::share(environment));
  return on(view, &ICoreWebView2::add_WebResourceRequested, IID_ICoreWebView2WebResourceRequestedEventHandler,
            [kept, own_pages](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
              answer_own_request(args, kept->get(), own_pages);
              return S_OK;
            });
}

}  // namespace dorv::platform
