// What the server writes: a response made into the bytes of its status line, header fields and
// body, and the content coding the client accepts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "exporter/http/HttpServer.h"

namespace Http {

// How a request wants its answer.
struct Shape {
    bool gzip = false;   // the client accepts gzip
    bool head = false;   // HEAD: header fields only
    bool close = false;  // the connection closes after this answer
    int gzipLevel = 1;
};

// A response ready to write: `first` holds the status line, the header fields and the start of
// the body (so that they leave in one write and one TLS record), `body` from `bodyFrom` the rest.
struct Outgoing {
    std::string first;
    std::string body;
    std::size_t bodyFrom = 0;
    int status = 0;
    bool close = false;
    std::string cause;  // the response's
};

// Gzips the body when `shape` allows and the response is compressible, and sets Content-Length,
// Vary: Accept-Encoding, Content-Encoding and Connection: close as they apply (the response's own
// fields of those names are left out, like any field holding CR or LF).
Outgoing Compose(Response response, const Shape& shape);

// Whether an Accept-Encoding value accepts gzip: "gzip" or "x-gzip" with a q-value above 0, or
// else "*" with one. A malformed q-value accepts nothing (plain text is always safe).
bool AcceptsGzip(std::string_view acceptEncoding);

// The gzip stream (RFC 1952) of `data` at compression level `level` (0..12). THROWS std::bad_alloc.
std::string Gzip(std::string_view data, int level);

// The reason phrase of a status code ("Method Not Allowed"); "Unknown" for codes it lacks.
std::string ReasonPhrase(int status);

// Whether a status refuses a request, and so is logged: 400, 401, 403, 405, 408, 413, 429, 431, 503.
bool IsRefusal(int status);

// A refusal's cause when its response names none: the reason phrase in snake case ("service_unavailable").
std::string DefaultCause(int status);

}  // namespace Http
