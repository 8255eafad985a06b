// Errors the stand-in host reports to its user (tests, the renderer).
// Callbacks from the plug-in never throw: they answer with PF_Err codes.
#ifndef VARNU_HOST_ERRORS_H
#define VARNU_HOST_ERRORS_H

#include <stdexcept>
#include <string>

namespace varnu::host {

// Every error of the host library derives from this one.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A plug-in file that is missing, is not a shared object, or lacks the entry.
class PluginLoadError : public HostError {
public:
    using HostError::HostError;
};

// A PNG that is missing, unreadable or does not decode; or a failed write.
class ImageError : public HostError {
public:
    using HostError::HostError;
};

// An unknown or ambiguous parameter, a value of the wrong kind or out of range.
class ParamError : public HostError {
public:
    using HostError::HostError;
};

}  // namespace varnu::host

#endif
