#include "platform/windows/zoom.h"

namespace dorv::platform {

HRESULT keep_person_zoom(ICoreWebView2* view, ICoreWebView2Controller* controller,
                         const std::shared_ptr<PersonZoom>& zoom) {
  double start = 1.0;
  if (FAILED(controller->get_ZoomFactor(&start))) start = 1.0;
  if (const auto set = zoom->view_made(start)) controller->put_ZoomFactor(*set);
  // The runtime's reset comes right after ContentLoading, before the
  // navigation completes.
  HRESULT result = on(view, &ICoreWebView2::add_ContentLoading, IID_ICoreWebView2ContentLoadingEventHandler,
                      [zoom](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                        zoom->content_loading();
                        return S_OK;
                      });
  if (SUCCEEDED(result)) {
    result =
        on(view, &ICoreWebView2::add_NavigationCompleted, IID_ICoreWebView2NavigationCompletedEventHandler,
           [zoom](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
             zoom->navigation_completed();
             return S_OK;
           });
  }
  // A zoom the program sets raises no ZoomFactorChanged.
  if (SUCCEEDED(result)) {
    result = on(controller, &ICoreWebView2Controller::add_ZoomFactorChanged,
                IID_ICoreWebView2ZoomFactorChangedEventHandler,
                [zoom](ICoreWebView2Controller* sender, IUnknown*) -> HRESULT {
                  double factor = 0;
                  if (FAILED(sender->get_ZoomFactor(&factor))) return S_OK;
                  if (const auto set = zoom->changed(factor)) sender->put_ZoomFactor(*set);
                  return S_OK;
                });
  }
  return result;
}

}  // namespace dorv::platform
