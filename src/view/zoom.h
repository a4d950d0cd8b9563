// Zoom factor steps of the View menu and the keyboard zoom.
#pragma once

namespace quorvil {

inline constexpr float kMinZoom = 0.2f;
inline constexpr float kMaxZoom = 5.0f;
inline constexpr float kZoomStep = 0.1f;

// `zoom` moved by `delta`, kept within 0.2..5.0 and brought to the nearest tenth
// (halves away from zero), so repeated steps never drift: 1.0 -> 1.1 -> 1.2.
float zoom_step(float zoom, float delta);
inline float zoom_in(float zoom) {
  return zoom_step(zoom, kZoomStep);
}
inline float zoom_out(float zoom) {
  return zoom_step(zoom, -kZoomStep);
}

// A stored zoom factor made usable: not a number or out of range gives the
// nearest usable value (1.0 for not a number).
float sane_zoom(float zoom);

}  // namespace quorvil
