// The server's wire format: which Accept-Encoding values get gzip, and a response made into bytes.
#include <gtest/gtest.h>

#include "exporter/http/Wire.h"

namespace {

TEST(HttpWire, AcceptEncodingByQValues) {
    const std::pair<const char*, bool> cases[] = {
        {"gzip", true},          {"GZip", true},        {"x-gzip", true},         {"gzip;q=0", false},
        {"gzip; q=0.000", false}, {"gzip;Q=0.001", true}, {"gzip;q=1.0", true},     {"gzip;q=2", false},
        {"gzip;q=abc", false},   {"gzip;q=0.5555", false}, {"deflate, gzip;q=0.5", true}, {"br,deflate", false},
        {"*", true},             {"*;q=0", false},      {"gzip;q=0, *", false},   {"*;q=0, gzip", true},
        {"identity", false},     {"", false},           {" , ,gzip ;q=0.1 ", true}, {"gzipx", false},
    };
    for (const auto& [value, gzip] : cases) EXPECT_EQ(Http::AcceptsGzip(value), gzip) << '"' << value << '"';
}

TEST(HttpWire, ComposedResponse) {
    Http::Response response{405, "text/plain", {}, std::string(40000, 'x'), true, "method_not_allowed"};
    response.headers = {{"Allow", "GET, HEAD"}, {"X-Bad", "a\r\nInjected: 1"}, {"Bad\nName", "v"},
                        {"Content-Length", "1"}, {"Connection", "keep-alive"}};
    const Http::Outgoing out = Http::Compose(response, Http::Shape{false, false, true, 1});
    const std::string head = "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain\r\nContent-Length: 40000\r\n"
                             "Vary: Accept-Encoding\r\nConnection: close\r\nAllow: GET, HEAD\r\n\r\n";
    EXPECT_EQ(out.first.substr(0, head.size()), head);
    // The header fields and the body's start fill one TLS record's 16 KiB; the rest follows.
    EXPECT_EQ(out.first.size(), 16384u);
    EXPECT_EQ(out.first.substr(head.size()) + out.body.substr(out.bodyFrom), response.body);
    EXPECT_EQ(out.cause, "method_not_allowed");
    // Without a cause of its own a refusal is known by its reason phrase, in snake case.
    for (const auto& [status, cause] : {std::pair<int, const char*>{503, "service_unavailable"},
                                        {431, "request_header_fields_too_large"}, {401, "unauthorized"}}) {
        EXPECT_EQ(Http::DefaultCause(status), cause);
    }

    const Http::Outgoing gzipped = Http::Compose(Http::Response{200, "text/plain", {}, "abc", true, ""}, Http::Shape{true, true, false, 1});
    const std::string length = "Content-Length: " + std::to_string(Http::Gzip("abc", 1).size());
    EXPECT_NE(gzipped.first.find(length + "\r\nVary: Accept-Encoding\r\nContent-Encoding: gzip\r\n"), std::string::npos);
    EXPECT_EQ(gzipped.first.substr(gzipped.first.size() - 4), "\r\n\r\n");  // HEAD: no body
}

}  // namespace
