// The headers through which the user interface reaches the engine compile
// without Boost.Asio: code that draws frames must not pay for the runtime's
// templates. Compiled in every build, never run.
#include "model/line_store.h"
#include "model/search_svc.h"
#include "sources/files/log_file_service.h"
#include "sources/log_service.h"
#include "sources/log_stream.h"
#include "sources/update/update_checker.h"

#if defined(BOOST_ASIO_DETAIL_CONFIG_HPP)
#error "a header the user interface includes brings in Boost.Asio"
#endif
