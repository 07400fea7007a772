#!/usr/bin/env bash
# Checks the tables of a Windows installer for mistakes that an install does
# not show but that break repair, upgrade or uninstall on some machines:
#
#     check-msi.sh PACKAGE.msi
#
# Every component has a GUID of its own and a key path that is one of its own
# files; every file is in a component; every component is in a feature; the
# shortcut's icon and folder exist; the product's properties an uninstall
# entry shows are there; the major upgrade and its refusal of an older
# version are in place; the folder goes on the system PATH and comes off it
# again; %ProgramData%\korvalith is made with an access list of its own that
# lets only Administrators and SYSTEM change what is in it. Prints every fault
# found and fails when there was one.
set -euo pipefail
msi=$(realpath "${1:?the package}")
# msiinfo export writes a table's binary fields as files beside it: let it
# write them in a folder of this run's.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
faults=0
fault() {
  echo "check-msi: $msi: $*" >&2
  faults=$((faults + 1))
}

# A table's rows without msiinfo's three heading lines, their fields split by
# US (0x1f): a tab would let `read` merge an empty field into the next.
US=$'\x1f'
rows() { msiinfo export "$msi" "$1" | tail -n +4 | tr -d '\r' | tr '\t' "$US"; }
# Column N (from 1) of a table.
column() { rows "$1" | cut -d "$US" -f "$2"; }
has() { grep -qxF -- "$2" <<<"$1"; }

tables=$(msiinfo tables "$msi")
for table in Component File FeatureComponents Feature Directory Property Shortcut Icon Upgrade \
             LaunchCondition InstallExecuteSequence Environment CreateFolder MsiLockPermissionsEx; do
  has "$tables" "$table" || fault "no $table table"
done
[ "$faults" -eq 0 ] || exit 1

components=$(column Component 1)
files=$(rows File)
# CreateFolder: Directory_, Component_
folder_components=$(column CreateFolder 2)
feature_components=$(column FeatureComponents 2)
seen_guids=""
# Component: Component, ComponentId, Directory_, Attributes, Condition, KeyPath
while IFS=$US read -r component guid _directory attributes _condition keypath; do
  [[ $guid =~ ^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$ ]] ||
    fault "component $component has no GUID ('$guid')"
  if has "$seen_guids" "$guid"; then fault "component $component shares its GUID $guid"; fi
  seen_guids+=$guid$'\n'
  if [ -z "$keypath" ]; then
    # A component that only makes a folder has the folder for its key path.
    has "$folder_components" "$component" || fault "component $component has no key path"
  elif (((attributes & 4) == 0)); then
    # Not a registry key path: it must be one of the component's own files.
    awk -F"$US" -v f="$keypath" -v c="$component" '$1 == f && $2 == c { ok = 1 } END { exit !ok }' \
      <<<"$files" || fault "component $component's key path $keypath is not one of its files"
  fi
  has "$feature_components" "$component" || fault "component $component is in no feature"
done < <(rows Component)

# File: File, Component_, FileName, ...
while IFS=$US read -r file component _rest; do
  has "$components" "$component" || fault "file $file is in no component ('$component')"
done <<<"$files"

directories=$(column Directory 1)
icons=$(column Icon 1)
# Shortcut: Shortcut, Directory_, Name, Component_, Target, Arguments, Description, Hotkey, Icon_
while IFS=$US read -r shortcut directory _name component target _args _desc _hotkey icon _rest; do
  has "$directories" "$directory" || fault "shortcut $shortcut is in no known folder ('$directory')"
  has "$components" "$component" || fault "shortcut $shortcut is in no component ('$component')"
  [ -n "$icon" ] && ! has "$icons" "$icon" && fault "shortcut $shortcut's icon $icon is missing"
  [[ $target == '[#'*']' ]] || fault "shortcut $shortcut does not point at an installed file ('$target')"
done < <(rows Shortcut)

properties=$(rows Property)
property() { awk -F"$US" -v p="$1" '$1 == p { print $2 }' <<<"$properties"; }
for name in ProductCode ProductName ProductVersion Manufacturer UpgradeCode ARPPRODUCTICON; do
  [ -n "$(property "$name")" ] || fault "property $name is missing"
done
[ "$(property ALLUSERS)" = 1 ] || fault "not installed per machine (ALLUSERS is '$(property ALLUSERS)')"
icon=$(property ARPPRODUCTICON)
[ -z "$icon" ] || has "$icons" "$icon" || fault "the uninstall entry's icon $icon is missing"

upgrades=$(rows Upgrade)
grep -q "${US}WIX_UPGRADE_DETECTED\$" <<<"$upgrades" || fault "no major upgrade of older versions"
grep -q "${US}WIX_DOWNGRADE_DETECTED\$" <<<"$upgrades" || fault "no detection of newer versions"
grep -q "^NOT WIX_DOWNGRADE_DETECTED${US}." <<<"$(rows LaunchCondition)" ||
  fault "an older version is not refused over a newer one with a message"

sequence=$(column InstallExecuteSequence 1)
for action in RemoveExistingProducts WriteEnvironmentStrings RemoveEnvironmentStrings; do
  has "$sequence" "$action" || fault "InstallExecuteSequence lacks $action"
done
# Environment: Environment, Name, Value, Component_
# Name: '*' system-wide, '-' removed at uninstall; Value: [~] keeps what is there.
awk -F"$US" 'toupper($2) ~ /PATH$/ && $2 ~ /\*/ && $2 ~ /-/ && index($3, "[~]") &&
            index($3, "[INSTALLDIR]") { ok = 1 } END { exit !ok }' <<<"$(rows Environment)" ||
  fault "the install folder is not added to the system PATH and removed again"
while IFS=$US read -r variable _name _value component; do
  has "$components" "$component" || fault "environment row $variable is in no component"
done < <(rows Environment)

# The folder of the system-wide ports.conf, which the tool believes only when
# nobody but the administrators may change it. Directory: Directory,
# Directory_Parent, DefaultDir; MsiLockPermissionsEx: MsiLockPermissionsEx,
# LockObject, Table, SDDL, Condition.
shared=$(awk -F"$US" '$2 == "CommonAppDataFolder" && $3 ~ /(^|\|)korvalith$/ { print $1 }' \
  <<<"$(rows Directory)")
if [ -z "$shared" ]; then
  fault "no folder korvalith in CommonAppDataFolder"
elif ! has "$(column CreateFolder 1)" "$shared"; then
  fault "the folder $shared is never made"
else
  sddl=$(awk -F"$US" -v d="$shared" '$2 == d && $3 == "CreateFolder" { print $4 }' \
    <<<"$(rows MsiLockPermissionsEx)")
  if [ -z "$sddl" ]; then
    fault "the folder $shared is made without an access list of its own"
  else
    [[ $sddl =~ (^|\))O:(BA|SY) ]] || fault "the folder $shared is not owned by Administrators or SYSTEM ('$sddl')"
    [[ $sddl == *D:P* ]] || fault "the folder $shared inherits the access list of %ProgramData% ('$sddl')"
    [[ $sddl == *"(A;OICI;FA;;;BA)"* ]] || fault "the folder $shared does not let Administrators change it ('$sddl')"
    # Anyone else may only read: FR/FX/GR/GX/RC, or a mask without write,
    # append, delete-child, delete, WRITE_DAC, WRITE_OWNER, GENERIC_ALL or
    # GENERIC_WRITE.
    while IFS=';' read -r type _flags rights _object _inherited sid; do
      [ "$type" = A ] || continue
      case $sid in SY | BA) continue ;; esac
      if [[ $rights =~ ^0[xX][0-9a-fA-F]+$ ]]; then
        (((rights & 0x500D0046) == 0)) && continue
      elif [[ $rights =~ ^(FR|FX|GR|GX|RC)+$ ]]; then
        continue
      fi
      fault "the folder $shared lets $sid change what is in it ($rights)"
    done < <(grep -o '([^)]*)' <<<"$sddl" | tr -d '()')
  fi
fi

if [ "$faults" -gt 0 ]; then
  echo "check-msi: $faults fault(s) in $msi" >&2
  exit 1
fi
