$KSMEND --help
