#include <libsoup/soup.h>

#include "platform/host_impl.hpp"

namespace corvane::platform {

namespace {

void answer(WebKitURISchemeRequest* request, gpointer data) {
  const Host::Impl& host = *static_cast<const Host::Impl*>(data);
  AssetResponse result = respond(webkit_uri_scheme_request_get_uri(request), host.config, host.nonce);

  const gsize size = result.body.size();
  auto* body = new std::string(std::move(result.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(result.status), nullptr);
  // With a header map of its own the response ignores the separate content
  // type, so the type goes into the map (a module script without it is refused).
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", result.content_type.c_str());
  if (!result.csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", result.csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_app_scheme(Host::Impl& host) {
  const std::string scheme(app_scheme);
  webkit_web_context_register_uri_scheme(host.context, scheme.c_str(), answer, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host.context);
  // A secure context gives the pages the clipboard and crypto.randomUUID;
  // CORS lets module scripts and fetch() load from the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace corvane::platform
