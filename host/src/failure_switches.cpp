// Switches that make the host refuse or withhold what a plug-in asks for.
#include "host_impl.h"

namespace varnu::host {

void Host::withhold_basic_suite(bool withheld) {
    impl_->basic_withheld = withheld;
    direct_in_.pica_basicP = withheld ? nullptr : &basic_;
}

void Host::withhold_suite(const std::string& name, bool withheld) {
    if (withheld) {
        impl_->withheld_suites.insert(name);
    } else {
        impl_->withheld_suites.erase(name);
    }
}

void Host::withhold_handle_entry(HandleEntry entry, bool withheld) {
    PF_UtilCallbacks all = util_callbacks();
    switch (entry) {
        case HandleEntry::new_handle: utils_.host_new_handle = withheld ? nullptr : all.host_new_handle; break;
        case HandleEntry::lock_handle: utils_.host_lock_handle = withheld ? nullptr : all.host_lock_handle; break;
        case HandleEntry::unlock_handle:
            utils_.host_unlock_handle = withheld ? nullptr : all.host_unlock_handle;
            break;
        case HandleEntry::dispose_handle:
            utils_.host_dispose_handle = withheld ? nullptr : all.host_dispose_handle;
            break;
    }
}

void Host::refuse_param(int32_t id, PF_Err err) { impl_->refused_ids[id] = err; }

void Host::fail_checkout(PF_ParamIndex index, PF_Err err) { impl_->failing_checkouts[index] = err; }

void Host::clear_failures() {
    withhold_basic_suite(false);
    impl_->withheld_suites.clear();
    impl_->refused_ids.clear();
    impl_->failing_checkouts.clear();
    utils_ = util_callbacks();
}

void Host::offer_console_suite(ConsoleCallback callback) { impl_->console = std::move(callback); }
void Host::on_script_outcome(ScriptOutcomeCallback callback) { impl_->script_outcome = std::move(callback); }
void Host::on_console_banner(ConsoleBannerCallback callback) { impl_->console_banner = std::move(callback); }

}  // namespace varnu::host
