// The compiled parts of Asio (with its OpenSSL layer) and Beast, built once
// here instead of inline in every user: relay_socket.cpp, their only user,
// sees them as declarations (the same two macros at its top).
#define BOOST_ASIO_SEPARATE_COMPILATION
#define BOOST_BEAST_SEPARATE_COMPILATION

#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
