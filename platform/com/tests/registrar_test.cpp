// Registrar scripts: register, unregister, NoRemove/ForceRemove, and
// scripts that do not parse.
#include <com/registrar.h>

#include <array>

#include "temp_registry.h"

namespace {

using RegistrarTest = TempRegistry;

// Runs one registrar script through RegistrarRunScript against the temporary classes root, first
// to register and then to unregister. It checks that keys and values follow the script's NoRemove
// and ForceRemove flags, and that each %NAME% is filled in from kTable. A second test feeds in
// scripts that do not parse and checks that each returns REGISTRAR_E_SYNTAX and leaves no registry
// file behind. It also checks that a null script gives E_POINTER.
constexpr wchar_t kScript[] =
    LR"(
HKCR
{
    Demo.Thing.1 = s 'Thing''s class'
    {
        CLSID = s '%CLSID%'
    }
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s 'Thing'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            'Programmable'
        }
        NoRemove Shared
        {
            val Mine = s '100%%'
        }
    }
}
)";

// Each %NAME% in the script becomes the matching entry's text. The MODULE path keeps its
// apostrophe as plain data, while the script itself writes a quote by doubling it, as in 'Thing''s
// class'.
const RegistrarReplacement kTable[] = {{L"CLSID", L"{11111111-2222-3333-4444-555555555555}"},
                                       {L"MODULE", L"/opt/x/thing's.dll"}};

TEST_F(RegistrarTest, RegistersAndUnregistersByTheKeyFlags) {
    // Left-overs: a stale subkey under the ForceRemove key, a neighbour
    // under the NoRemove keys.
    ASSERT_EQ(ERROR_SUCCESS,
              Set(L"CLSID\\{11111111-2222-3333-4444-555555555555}\\Stale", nullptr, L"x"));
    // These keys sit under NoRemove keys but are not in the script, so unregistering must leave
    // them alone.
    ASSERT_EQ(ERROR_SUCCESS, Set(L"CLSID\\Other", nullptr, L"other"));
    ASSERT_EQ(ERROR_SUCCESS, Set(L"CLSID\\Shared", L"Theirs", L"keep"));

    // TRUE registers. The count 2 is the number of entries in kTable.
    ASSERT_EQ(S_OK, RegistrarRunScript(kScript, TRUE, kTable, 2));
    const std::wstring clsid = L"CLSID\\{11111111-2222-3333-4444-555555555555}";
    EXPECT_EQ(L"Thing's class", Value(L"Demo.Thing.1"));
    EXPECT_EQ(L"{11111111-2222-3333-4444-555555555555}", Value(L"Demo.Thing.1\\CLSID"));
    EXPECT_EQ(L"Thing", Value(clsid));
    EXPECT_EQ(L"/opt/x/thing's.dll", Value(clsid + L"\\InprocServer32"));
    EXPECT_EQ(L"Apartment", Value(clsid + L"\\InprocServer32", L"ThreadingModel"));
    // 'Programmable' creates a key with no data, so the key opens but has no default value.
    EXPECT_EQ(L"<no value>", Value(clsid + L"\\Programmable"));
    // The ForceRemove key is cleared before it is written, so the stale subkey is gone after
    // registering.
    EXPECT_EQ(L"<missing>", Value(clsid + L"\\Stale"));
    // A doubled %% in the script yields a single percent sign.
    EXPECT_EQ(L"100%", Value(L"CLSID\\Shared", L"Mine"));

    // FALSE unregisters. The ForceRemove key and Demo.Thing.1 go entirely, while NoRemove keys
    // stay and lose only what the script wrote.
    ASSERT_EQ(S_OK, RegistrarRunScript(kScript, FALSE, kTable, 2));
    EXPECT_EQ(L"<missing>", Value(L"Demo.Thing.1"));
    EXPECT_EQ(L"<missing>", Value(clsid));
    EXPECT_EQ(L"other", Value(L"CLSID\\Other"));
    EXPECT_EQ(L"keep", Value(L"CLSID\\Shared", L"Theirs"));
    // Shared survives as a NoRemove key; only its Mine value is removed.
    EXPECT_EQ(L"<no value>", Value(L"CLSID\\Shared", L"Mine"));
    // Unregistering twice finds nothing to do.
    EXPECT_EQ(S_OK, RegistrarRunScript(kScript, FALSE, kTable, 2));
}

TEST_F(RegistrarTest, ScriptsThatDoNotParseWriteNothing) {
    const std::array<LPCWSTR, 9> bad{
        L"HKCR { Key = s 'v' ",                    // no closing brace
        L"HKLM { Key = s 'v' }",                   // not the classes root
        L"HKCR { Key = d '1' }",                   // not a string value
        L"HKCR { Key = s '%NOPE%' }",              // no such replacement
        L"HKCR { Key = s 'open }",                 // unterminated text
        L"HKCR { val Name }",                      // value without data
        L"HKCR { Key = s }",                       // data without quotes
        L"HKCR { Key { val V = s 'a' } } }",       // stray brace
        L"HKCR { Good = s 'x' Bad = s '%oops' }",  // unterminated replacement
    };
    for (LPCWSTR script : bad) {
        EXPECT_EQ(REGISTRAR_E_SYNTAX, RegistrarRunScript(script, TRUE, kTable, 2)) << script;
        // A bad script must not even create the file. The last case shows that a valid key earlier
        // in the script is not written either.
        EXPECT_FALSE(std::filesystem::exists(File())) << script;
    }
    // A null script, with a null table and a zero count.
    EXPECT_EQ(E_POINTER, RegistrarRunScript(nullptr, TRUE, nullptr, 0));
}

}  // namespace
