// The floor for the plugin's start-up: a program that does only what the plugin must before the
// host hears from it. Started with the plugin's command line, it reads the port, connects to
// ws://127.0.0.1:<port>, sends one binary frame and stays connected until the host ends it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    namespace net = boost::asio;
    using tcp = net::ip::tcp;
    unsigned short port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string_view(argv[i]) == "-port") {
            port = static_cast<unsigned short>(std::atoi(argv[i + 1]));
        }
    }
    net::io_context context;
    boost::beast::websocket::stream<tcp::socket> socket(context);
    boost::beast::error_code error;
    socket.next_layer().connect({net::ip::make_address("127.0.0.1"), port}, error);
    if (error) {
        return 1;
    }
    socket.handshake("127.0.0.1:" + std::to_string(port), "/", error);
    if (error) {
        return 1;
    }
    socket.binary(true);
    socket.write(net::buffer(std::string_view(R"({"event":"registerPlugin","uuid":"u"})")), error);
    boost::beast::flat_buffer buffer;
    while (!error) {
        socket.read(buffer, error);
        buffer.clear();
    }
    return 0;
}
