// The server's wire format: which Accept-Encoding values get gzip, the gzip stream itself, and a
// response made into bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include "exporter/http/Wire.h"

namespace {

TEST(HttpWire, AcceptEncodingByQValues) {
    struct Case {
        const char* value;
        bool gzip;
    };
    const Case cases[] = {
        {"gzip", true},           {"GZip", true},         {"x-gzip", true},           {"gzip;q=0", false},
        {"gzip; q=0.000", false}, {"gzip;Q=0.001", true}, {"gzip;q=1.0", true},       {"gzip;q=2", false},
        {"gzip;q=abc", false},    {"gzip;q=0.5555", false}, {"deflate, gzip;q=0.5", true}, {"br,deflate", false},
        {"*", true},              {"*;q=0", false},       {"gzip;q=0, *", false},     {"*;q=0, gzip", true},
        {"identity", false},      {"", false},            {" , ,gzip ;q=0.1 ", true}, {"gzipx", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Http::AcceptsGzip(c.value), c.gzip) << '"' << c.value << '"';
}

TEST(HttpWire, GzipRoundTrip) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "family{label=\"" + std::to_string(i % 97) + "\"} " + std::to_string(i) + "\n";
    for (int level : {0, 1, 9}) {
        const std::string packed = Http::Gzip(text, level);
        ASSERT_GE(packed.size(), 18u);
        EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");
        z_stream stream{};
        inflateInit2(&stream, 15 + 16);
        std::string out(text.size(), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        stream.avail_in = static_cast<uInt>(packed.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END) << level;
        inflateEnd(&stream);
        EXPECT_EQ(out, text) << level;
        if (level > 0) {
            EXPECT_LT(packed.size(), text.size() / 4) << level;
        }
    }
    EXPECT_EQ(Http::Gzip("", 1).size(), 20u);  // header, empty deflate block, trailer
}

TEST(HttpWire, ComposedResponse) {
    Http::Response response;
    response.status = 405;
    response.body = std::string(40000, 'x');
    response.headers = {{"Allow", "GET, HEAD"},  {"X-Bad", "a\r\nInjected: 1"}, {"Bad\nName", "v"},
                        {"Content-Length", "1"}, {"Connection", "keep-alive"},    {"X-Fine", "yes"}};
    const Http::Outgoing out = Http::Compose(response, Http::Shape{false, false, true, 1});
    const std::string head = out.first.substr(0, out.first.find("\r\n\r\n") + 4);
    EXPECT_EQ(head,
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 40000\r\n"
              "Vary: Accept-Encoding\r\nConnection: close\r\nAllow: GET, HEAD\r\nX-Fine: yes\r\n\r\n");
    // Header fields and the body's start fill one TLS record's 16 KiB; the rest follows.
    EXPECT_EQ(out.first.size(), 16384u);
    EXPECT_EQ(out.first.substr(head.size()) + out.body.substr(out.bodyFrom), response.body);

    const Http::Outgoing small = Http::Compose(response = Http::Response{200, "text/plain", {}, "abc", true},
                                               Http::Shape{true, false, false, 1});
    EXPECT_NE(small.first.find("Content-Encoding: gzip\r\n"), std::string::npos);
    EXPECT_EQ(small.first.find("Connection:"), std::string::npos);
    EXPECT_EQ(small.body.size(), small.bodyFrom);  // nothing more to write

    const Http::Outgoing head200 = Http::Compose(Http::Response{200, "text/plain", {}, "abcdef", false},
                                                 Http::Shape{true, true, false, 1});
    EXPECT_NE(head200.first.find("Content-Length: 6\r\n"), std::string::npos);
    EXPECT_EQ(head200.first.find("Content-Encoding"), std::string::npos);  // not compressible
    EXPECT_EQ(head200.first.substr(head200.first.size() - 4), "\r\n\r\n");
}

}  // namespace
