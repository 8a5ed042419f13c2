#!/bin/sh
# The package's postinst and postrm: after the programmer's udev rule has been
# installed (configure) or removed (remove), a running udev reloads its rules
# and applies them to the hidraw nodes, so a programmer already plugged in gets
# the rule's permissions without a replug. Where udev is not running (a
# container, a chroot) there is nothing to tell: it reads the rules when it
# starts.
set -e

case "$1" in
    configure|remove)
        if [ -S /run/udev/control ]; then
            udevadm control --reload-rules || true
            udevadm trigger --subsystem-match=hidraw --action=change || true
        fi
        ;;
esac

exit 0
