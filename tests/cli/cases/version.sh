$KSMEND --version
