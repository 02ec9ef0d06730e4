$KSMEND -b -q
