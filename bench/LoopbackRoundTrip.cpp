/*
 * Times WebSocket messages sent to an echo server on a second thread and back. The calling thread
 * connects as the client, sends one message at a time and waits for its echo before the next, so
 * round trips never overlap. An error ends the sending, after which the connection is closed and
 * the thread joined.
 */
#include "LoopbackRoundTrip.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <thread>

namespace bench {
namespace {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;

// Sends back every message until the connection ends.
void echo(tcp::acceptor& acceptor) {
    boost::beast::error_code error;
    tcp::socket socket = acceptor.accept(error);
    if (error) {
        return;
    }
    // Without this, small frames could be held back to be merged with later ones, and that delay
    // would be counted; the client sets it too.
    socket.set_option(tcp::no_delay(true), error);
    websocket::stream<tcp::socket> server(std::move(socket));
    server.accept(error);
    while (!error) {
        boost::beast::flat_buffer buffer;
        server.read(buffer, error);
        if (!error) {
            // The echo goes back as the kind it came in, text or binary.
            server.text(server.got_text());
            server.write(buffer.data(), error);
        }
    }
}

}  // namespace

std::vector<double> loopbackRoundTrips(std::size_t count, const std::string& payload,
                                       std::chrono::milliseconds pause) {
    net::io_context context;
    // Port 0 lets the system choose a free port, which the client reads from local_endpoint(). The
    // acceptor is listening before the thread starts, so the client can connect even if accept()
    // hasn't been reached yet.
    tcp::acceptor acceptor(context, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    std::thread server([&] { echo(acceptor); });

    std::vector<double> samples;
    boost::beast::error_code error;
    websocket::stream<tcp::socket> client(context);
    client.next_layer().connect(acceptor.local_endpoint(), error);
    if (!error) {
        client.next_layer().set_option(tcp::no_delay(true), error);
        client.handshake("127.0.0.1", "/", error);
    }
    for (std::size_t i = 0; i < count && !error; ++i) {
        boost::beast::flat_buffer buffer;
        std::this_thread::sleep_for(pause);
        // Started after the sleep, so the pause itself isn't in the sample.
        const auto start = std::chrono::steady_clock::now();
        client.write(net::buffer(payload), error);
        if (!error) {
            client.read(buffer, error);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // A failed round trip leaves no sample, so the result can be shorter than `count`, and is
        // empty when the connection fails.
        if (!error) {
            samples.push_back(took.count());
        }
    }
    client.close(websocket::close_code::normal, error);
    boost::beast::flat_buffer rest;
    while (!error) {
        client.read(rest, error);  // until the server's answer to the close
    }
    acceptor.close(error);
    // The thread uses `acceptor` by reference, so it must end before this function's locals are
    // destroyed.
    server.join();
    return samples;
}

}  // namespace bench
