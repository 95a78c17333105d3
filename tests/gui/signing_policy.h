// The signing policy in the machine's registry for one test, removed when the test ends.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/signature.h"
#include "tests/support/test_signer.h"

// Puts the given signers' public keys, and if asked the demand for signatures, under
// POLICY_KEY_PATH for as long as the object lives. The destructor deletes the whole key, whatever
// it held before, so lifetimes must not overlap; copying is barred because the first copy to end
// would remove the policy.
struct MachinePolicy {
    MachinePolicy(const std::vector<const TestSigner*>& trusted, bool bRequire) {
        HKEY hKey = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, POLICY_KEY_PATH, 0, nullptr, 0, KEY_SET_VALUE,
                                                 nullptr, &hKey, nullptr));
        std::string keys;
        // REG_MULTI_SZ ends each string with a zero and the list with one more.
        for (const TestSigner* p : trusted) keys += p->PublicKeyLine() + std::string(1, '\0');
        keys += '\0';
        RegSetValueExA(hKey, POLICY_TRUSTED_KEYS, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(keys.data()),
                       static_cast<DWORD>(keys.size()));
        const DWORD dwOne = 1;
        if (bRequire)
            RegSetValueExA(hKey, POLICY_REQUIRE_SIGNED, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwOne), 4);
        RegCloseKey(hKey);
    }
    ~MachinePolicy() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, POLICY_KEY_PATH); }
    MachinePolicy(const MachinePolicy&) = delete;
    MachinePolicy& operator=(const MachinePolicy&) = delete;
};
