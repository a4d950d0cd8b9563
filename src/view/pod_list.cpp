/*
 * Maps a pod's state number to a fixed glyph, colour and hover text; succeeded and unknown states
 * share a grey and differ by glyph.
 */
#include "view/pod_list.h"

namespace quorvil {

PodStateLook pod_state_look(std::uint8_t state) {
  switch (state) {
    case 1:
      return {"\u23FA", {223, 216, 86, 255}, "Pending"};
    case 2:
      return {"\u23FA", {86, 159, 95, 255}, "Running"};
    case 3:
      return {"\u23FA", {233, 64, 64, 255}, "Terminating"};
    case 4:
      return {"\u2714", {160, 160, 160, 255}, "Succeeded"};
    default:
      return {"?", {160, 160, 160, 255}, "Undefined"};
  }
}

}  // namespace quorvil
