$KSMEND a b c
