#!/usr/bin/env bash
# scripts/check-msi.sh passes the installer as built and catches each mistake
# planted in a copy of it, naming it:
#
#     msi_tables_test.sh CHECK_SCRIPT PACKAGE.msi
set -euo pipefail
check=${1:?check-msi.sh}
msi=${2:?the package}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

if ! out=$(bash "$check" "$msi" 2>&1); then
  echo "FAIL: the package as built: $out"
  failures=$((failures + 1))
fi

# fault|SQL that plants it|what the check must say
while IFS='|' read -r fault sql said; do
  [ -n "$fault" ] || continue
  copy=$work/planted.msi
  cp "$msi" "$copy"
  msibuild "$copy" -q "$sql"
  if out=$(bash "$check" "$copy" 2>&1); then
    echo "FAIL: $fault: the check passed"
    failures=$((failures + 1))
  elif ! grep -qF -- "$said" <<<"$out"; then
    echo "FAIL: $fault: the check said: $out"
    failures=$((failures + 1))
  else
    echo "ok: $fault"
  fi
done <<'CASES'
a component without a key path|UPDATE `Component` SET `KeyPath` = '' WHERE `Component` = 'Readme'|component Readme has no key path
a key path that is another component's file|UPDATE `Component` SET `KeyPath` = 'README.txt' WHERE `Component` = 'SampleFirmware'|component SampleFirmware's key path README.txt is not one of its files
a file in no component|UPDATE `File` SET `Component_` = 'Nowhere' WHERE `File` = 'korvalith_demo.hex'|file korvalith_demo.hex is in no component
a component in no feature|DELETE FROM `FeatureComponents` WHERE `Component_` = 'SampleFirmware'|component SampleFirmware is in no feature
two components with one GUID|UPDATE `Component` SET `ComponentId` = '{8A22A429-6B5F-4B18-BD43-6D4E26216D03}' WHERE `Component` = 'Readme'|shares its GUID
a shortcut without its icon|DELETE FROM `Icon`|icon korvalith.ico is missing
no PATH entry|DELETE FROM `Environment`|not added to the system PATH
a PATH entry left at uninstall|UPDATE `Environment` SET `Name` = '=*PATH'|not added to the system PATH
no refusal of a downgrade|DELETE FROM `LaunchCondition`|an older version is not refused
a per-user install|UPDATE `Property` SET `Value` = '' WHERE `Property` = 'ALLUSERS'|not installed per machine
a folder-only component left without its folder|DELETE FROM `CreateFolder`|component SystemConfigFolder has no key path
the shared folder without its access list|DELETE FROM `MsiLockPermissionsEx`|the folder SYSTEMCONFIGDIR is made without an access list of its own
users may write the shared folder|UPDATE `MsiLockPermissionsEx` SET `SDDL` = 'O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)'|the folder SYSTEMCONFIGDIR lets BU change what is in it (0x1301bf)
everyone may change the shared folder|UPDATE `MsiLockPermissionsEx` SET `SDDL` = 'O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFW;;;WD)'|the folder SYSTEMCONFIGDIR lets WD change what is in it (FRFW)
the shared folder inherits what every user may do|UPDATE `MsiLockPermissionsEx` SET `SDDL` = 'O:BAD:AI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)'|inherits the access list of %ProgramData%
the shared folder owned by whoever made it first|UPDATE `MsiLockPermissionsEx` SET `SDDL` = 'D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)'|is not owned by Administrators or SYSTEM
CASES

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
