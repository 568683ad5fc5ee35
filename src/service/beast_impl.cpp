// The one translation unit that compiles Beast (BOOST_BEAST_SEPARATE_COMPILATION)
// and Asio's OpenSSL layer (BOOST_ASIO_SEPARATE_COMPILATION); it sits here because
// this library links OpenSSL.
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
