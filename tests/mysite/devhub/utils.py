"""Device lookups and wake-ups of the device hub."""

from mysite.devhub.models import Terminal

# Serial numbers of the devices told to fetch their commands at once, in
# call order (a real host would push a notice over the device's connection).
wake_ups = []


def getDevice(sn):
    """The current record of the terminal with serial number `sn`, or None."""
    return Terminal.objects.filter(sn=sn).first()


def sendRecCMD(devices):
    """Makes devices fetch their waiting commands at once: one device record,
    one serial number, or a list of either."""
    if isinstance(devices, (list, tuple, set)):
        items = list(devices)
    else:
        items = [devices]
    for item in items:
        wake_ups.append(item if isinstance(item, str) else item.sn)
