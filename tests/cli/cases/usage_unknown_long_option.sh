$KSMEND --verbose
