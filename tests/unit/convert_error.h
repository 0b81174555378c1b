#pragma once
// The message of the EConvertError a conversion throws, for tests of the value forms.
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"

namespace tessarin {

// A test failure when `convert` throws none.
template <typename F>
std::string ConvertErrorOf(F&& convert) {
    try {
        convert();
    } catch (const EConvertError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no EConvertError was thrown";
    return "<nothing thrown>";
}

}  // namespace tessarin
