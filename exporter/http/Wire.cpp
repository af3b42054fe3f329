#include "exporter/http/Wire.h"

#include <libdeflate.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <ostream>  // status.hpp uses std::ostream without including it

#include <boost/beast/http/status.hpp>

namespace Http {

namespace {

// Plain text of one TLS record: the header fields and the body's start fit in one.
constexpr std::size_t kFirstWrite = 16 * 1024;

std::string_view Trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A qvalue: "0" or "1", optionally followed by '.' and up to three digits. -1 when malformed.
double QValue(std::string_view text) {
    if (text.empty() || (text[0] != '0' && text[0] != '1')) return -1;
    double value = text[0] - '0';
    if (text.size() == 1) return value;
    if (text[1] != '.' || text.size() > 5) return -1;
    double scale = 0.1;
    for (char c : text.substr(2)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        value += (c - '0') * scale;
        scale /= 10;
    }
    return value > 1 ? -1 : value;
}

// The q-value of one element of an Accept-Encoding list ("gzip;q=0.5"): 1 without one.
double ElementQ(std::string_view params) {
    double q = 1;
    while (!params.empty()) {
        const std::size_t semicolon = params.find(';');
        const std::string_view param = Trim(params.substr(0, semicolon));
        params = semicolon == std::string_view::npos ? std::string_view() : params.substr(semicolon + 1);
        const std::size_t equals = param.find('=');
        if (equals != std::string_view::npos && SameLetters(Trim(param.substr(0, equals)), "q")) {
            q = QValue(Trim(param.substr(equals + 1)));
        }
    }
    return q;
}

bool Unsafe(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool Controlled(std::string_view name) {
    for (std::string_view own : {"Content-Length", "Transfer-Encoding", "Connection", "Content-Encoding", "Vary"}) {
        if (SameLetters(name, own)) return true;
    }
    return false;
}

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
    double gzip = -1;
    double any = -1;
    while (!acceptEncoding.empty()) {
        const std::size_t comma = acceptEncoding.find(',');
        const std::string_view element = acceptEncoding.substr(0, comma);
        acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const std::size_t semicolon = element.find(';');
        const std::string_view coding = Trim(element.substr(0, semicolon));
        const double q = ElementQ(semicolon == std::string_view::npos ? std::string_view() : element.substr(semicolon + 1));
        if (SameLetters(coding, "gzip") || SameLetters(coding, "x-gzip")) {
            gzip = std::max(gzip, q);
        } else if (coding == "*") {
            any = std::max(any, q);
        }
    }
    return gzip >= 0 ? gzip > 0 : any > 0;
}

std::string Gzip(std::string_view data, int level) {
    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    if (!compressor) throw std::bad_alloc();
    std::string out(libdeflate_gzip_compress_bound(compressor.get(), data.size()), '\0');
    const std::size_t size = libdeflate_gzip_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
    if (size == 0) throw std::bad_alloc();  // the bound holds the whole stream
    out.resize(size);
    return out;
}

std::string ReasonPhrase(int status) {
    const boost::beast::string_view reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    return std::string(reason.data(), reason.size());
}

bool IsRefusal(int status) {
    for (int refusal : {400, 401, 403, 405, 408, 413, 429, 431, 503}) {
        if (status == refusal) return true;
    }
    return false;
}

std::string DefaultCause(int status) {
    std::string cause;
    for (const char c : ReasonPhrase(status)) {
        if (std::isalnum(static_cast<unsigned char>(c))) cause += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!cause.empty() && cause.back() != '_') cause += '_';
    }
    return cause;
}

Outgoing Compose(Response response, const Shape& shape) {
    Outgoing out;
    out.status = response.status;
    out.cause = std::move(response.cause);
    out.close = shape.close;
    const bool gzip = shape.gzip && response.compressible && !response.body.empty();
    if (gzip) response.body = Gzip(response.body, shape.gzipLevel);

    std::string& head = out.first;
    head.reserve(256);
    head += "HTTP/1.1 " + std::to_string(response.status) + ' ' + ReasonPhrase(response.status) + "\r\n";
    if (!Unsafe(response.contentType)) head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "Vary: Accept-Encoding\r\n";
    if (gzip) head += "Content-Encoding: gzip\r\n";
    if (shape.close) head += "Connection: close\r\n";
    for (const auto& [name, value] : response.headers) {
        if (name.empty() || Unsafe(name) || Unsafe(value) || name.find(':') != std::string::npos || Controlled(name)) continue;
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    if (shape.head) return out;
    const std::size_t prefix = std::min(response.body.size(), kFirstWrite > head.size() ? kFirstWrite - head.size() : 0);
    head.append(response.body, 0, prefix);
    if (prefix < response.body.size()) {
        out.body = std::move(response.body);
        out.bodyFrom = prefix;
    }
    return out;
}

}  // namespace Http
