// Registrar scripts: a registration table as text, run forwards to register
// and backwards to unregister.
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {GUID} = s 'Text'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//   }
//
// A key may carry `= s 'text'` (its default value), `val name = s 'text'`
// sets a named value. Register: ForceRemove keys are deleted with their
// subkeys first, then everything is written. Unregister: keys without
// NoRemove are deleted with their subkeys; inside a NoRemove key only what
// the script names goes. %NAME% is replaced from the table, %% is one %.
// Only the classes root (HKCR, HKEY_CLASSES_ROOT) and string values.
#pragma once

#include <com/hresult.h>

struct RegistrarReplacement {
    LPCWSTR name;  // without the % signs
    LPCWSTR value;
};

// REGISTRAR_E_SYNTAX (the line and reason go to the debugger output) when
// the script does not parse, before anything is written; a registry failure
// as HRESULT_FROM_WIN32.
HRESULT RegistrarRunScript(LPCWSTR script, BOOL doRegister, const RegistrarReplacement* table,
                           UINT tableSize);
// The script is the module's resource "REGISTRY"/id (UTF-8 text).
HRESULT RegistrarUpdateFromResource(HMODULE module, UINT resourceId, BOOL doRegister,
                                    const RegistrarReplacement* table, UINT tableSize);
