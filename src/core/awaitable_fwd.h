// Asio's coroutine type, declared without Asio's headers.
//
// The channel, watch and one-shot headers name their coroutine members with
// it, so code that only polls them (the UI) does not compile Asio. The members
// are defined in core/channel_wait.h, core/watch_wait.h and
// core/oneshot_wait.h, which core/runtime.h includes: code that awaits has the
// runtime, and with it the definitions.
//
// `boost::asio::awaitable<T>` and `boost::asio::awaitable<T,
// boost::asio::any_io_executor>` are one type; Asio adds the default argument
// when its own header is seen.
#pragma once

namespace boost::asio {

class any_io_executor;
template <typename T, typename Executor>
class awaitable;

}  // namespace boost::asio

namespace quorvil::detail {

template <typename T>
using Awaitable = boost::asio::awaitable<T, boost::asio::any_io_executor>;

}  // namespace quorvil::detail
