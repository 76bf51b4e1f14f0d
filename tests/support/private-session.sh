# shellcheck shell=bash
# Sourced by the test scripts that run parts of the suite in a private D-Bus session.
#
# On a desktop with the portals installed, a program that asks the portal for a setting makes the
# bus start the document portal, which mounts a FUSE file system at $XDG_RUNTIME_DIR/doc. Inside
# a throw-away folder that mount would outlive the test and stop the folder's removal. The
# private bus therefore activates every session service of the system but that one, and the
# clean-up unmounts whatever is still mounted below the folder before removing it.

# Writes <folder>/bus.conf: the system's session bus configuration whose service folders are
# <folder>/services (the system's session services, less the document portal) followed by any
# further folders given.
#   private_bus_config <folder> [extra service folder...]
private_bus_config() {
  local folder="$1" source file extra=""
  shift
  mkdir -p "$folder/services"
  for source in /usr/share/dbus-1/services /usr/local/share/dbus-1/services; do
    [ -d "$source" ] || continue
    for file in "$source"/*.service; do
      [ -e "$file" ] || continue
      case "$(basename "$file")" in
        org.freedesktop.portal.Documents.service) ;;
        *) cp "$file" "$folder/services/" ;;
      esac
    done
  done
  for source in "$@"; do extra="$extra<servicedir>$source</servicedir>"; done
  sed -e "s#<standard_session_servicedirs */>#<servicedir>$folder/services</servicedir>$extra#" \
    /usr/share/dbus-1/session.conf >"$folder/bus.conf"
  grep -q "<servicedir>$folder/services</servicedir>" "$folder/bus.conf" || {
    echo "the session bus configuration was not understood" >&2
    return 1
  }
}

# Unmounts every file system mounted at or below <folder>, deepest first, then removes the folder.
#   remove_private_folder <folder>
remove_private_folder() {
  local folder mount
  folder="$(realpath -m "$1")"
  [ -e "$folder" ] || return 0
  # Mount points in /proc/self/mountinfo write a blank as \040; the test folders have none.
  while read -r mount; do
    fusermount3 -u -z "$mount" 2>/dev/null || fusermount -u -z "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null ||
      echo "cannot unmount $mount" >&2
  done < <(awk -v folder="$folder" '$5 == folder || index($5, folder "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r)
  rm -rf "$folder"
}
