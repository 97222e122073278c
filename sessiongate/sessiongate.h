// Declarations shared by the sources of the sign-in module.
#pragma once

#include "pyrt/pyrt.h"

#include <span>

namespace sessiongate {

// One function table per source, created in this order by the module.
extern const std::span<const pyrt::FunctionDef> login_functions;
extern const std::span<const pyrt::FunctionDef> logon_functions;
extern const std::span<const pyrt::FunctionDef> logoff_functions;

// getJSResponse({"ret": ret, "message": message}), keys in that order.
pyrt::Ref json_answer(const pyrt::Frame& f, long long ret, pyrt::Handle message);

// The per-user cache keys the sign-in and the sign-out share, in the order
// the sign-out deletes them: "user_id_<pk>", "vendor_role_<pk>",
// "current_company_btn_clicked_<pk>".
enum class UserKey { user_id, vendor_role, company_button };
pyrt::Ref user_cache_key(UserKey which, pyrt::Handle pk);

}  // namespace sessiongate
