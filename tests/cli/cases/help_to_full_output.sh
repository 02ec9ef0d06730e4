$KSMEND --help >/dev/full
