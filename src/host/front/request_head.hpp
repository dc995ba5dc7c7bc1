// What the host decides on, read from a request's head fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/front/decision.hpp"
#include "host/request_reader.hpp"

namespace host::front {

// The path of an origin-form target, or the host and path of an absolute-form one.
RequestHead request_head(const RequestHeadFields& f);
// True when every coding of every Content-Encoding field is "identity".
bool sent_as_it_is(const std::vector<std::string>& fields);
// Whether the client asks for 100 Continue before it sends its body.
bool expects_continue(const RequestHeadFields& f);
bool is_form_upload(const RequestHeadFields& f);

}  // namespace host::front
