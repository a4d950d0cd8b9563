#include "app/app_parts.h"

namespace quorvil {

AppParts default_app_parts() {
  // The side panel's lists and the log tab join here as they are built.
  return AppParts{};
}

}  // namespace quorvil
