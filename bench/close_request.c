/* Asks a window to close the way a window manager does (WM_DELETE_WINDOW)
 * and prints, in monotonic nanoseconds, when the request left. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  Display *display = XOpenDisplay(NULL);
  if (!display) return 1;
  Window window = (Window)strtoul(argv[1], NULL, 0);
  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  struct timespec sent;
  XSync(display, False);
  clock_gettime(CLOCK_MONOTONIC, &sent);
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  printf("%lld\n", (long long)sent.tv_sec * 1000000000LL + sent.tv_nsec);
  XCloseDisplay(display);
  return 0;
}
