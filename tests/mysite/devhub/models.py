"""Device hub records: terminals, their queued commands, the employees put
on them and the employees' stored biometric templates."""

import datetime

from django.db import models


def _flag():
    return models.IntegerField(default=0)


def _text(max_length=60):
    return models.CharField(max_length=max_length, blank=True, default="")


class Terminal(models.Model):
    """One time-attendance or access-control terminal."""

    sn = models.CharField(max_length=40, unique=True)
    alias = _text()
    product_type = models.IntegerField(null=True, blank=True)
    style = _text(20)
    state = models.IntegerField(default=1)

    # Protocol and algorithm versions the device reported.
    push_ver = _text(20)
    pushver = _text(20)
    push_protocol = _text(20)
    FWVersion = _text(60)
    fp_alg_ver = _text(10)
    face_alg_ver = _text(10)
    palm_alg_ver = _text(10)
    fv_alg_ver = _text(10)

    # Capabilities the device reported.
    fp_func_on = _flag()
    face_func_on = _flag()
    fv_func_on = _flag()
    palm_func_on = _flag()
    photo_func_on = _flag()
    FingerFunOn = _flag()
    FaceFunOn = _flag()
    PhotoFunOn = _flag()
    PvFunOn = _flag()
    FvFunOn = _flag()
    BioDataFun = _flag()
    BioPhotoFun = _flag()
    VisilightFun = _flag()
    MulCardUser = _flag()
    UserPicURLFunOn = _flag()
    LockFunOn = _flag()
    CardProtFormat = _text(20)
    AccSupportFunList = _text(120)
    MultiBioDataSupport = _text(40)
    MultiBioPhotoSupport = _text(40)
    MultiBioVersion = _text(60)

    # Upload stamps: how far the device's logs have been collected.
    LogStamp = models.BigIntegerField(default=0)
    log_stamp = models.BigIntegerField(default=0)
    op_log_stamp = models.BigIntegerField(default=0)
    capture_stamp = models.BigIntegerField(default=0)
    PosLogStamp = models.BigIntegerField(default=0)
    PosLogStampId = models.BigIntegerField(default=0)
    FullLogStamp = models.BigIntegerField(default=0)
    FullLogStampId = models.BigIntegerField(default=0)
    AllowLogStamp = models.BigIntegerField(default=0)
    AllowLogStampId = models.BigIntegerField(default=0)

    last_activity = models.DateTimeField(null=True, blank=True)
    heartbeat = models.IntegerField(default=10)

    # The company that owns the device in a multi-company installation.
    company = models.ForeignKey("cloud.Company", null=True, blank=True, on_delete=models.SET_NULL)

    class Meta:
        app_label = "devhub"

    def __str__(self):
        return self.sn

    def getDynState(self):
        """1 while the device has called in within three heartbeats."""
        if self.last_activity is None:
            return 0
        quiet = datetime.datetime.now() - self.last_activity
        return 1 if quiet.total_seconds() <= 3 * max(self.heartbeat, 1) else 0


class TerminalCommand(models.Model):
    """One command waiting for, or delivered to, a terminal.

    `device_key` keeps the key the command was stored under, as text, since
    callers name a device by its `pk`, its `id` or its serial number."""

    terminal = models.ForeignKey(Terminal, null=True, blank=True, on_delete=models.CASCADE)
    device_key = _text(40)
    content = models.TextField()
    commit_time = models.DateTimeField(null=True, blank=True)
    cmd_time = models.DateTimeField(null=True, blank=True)
    return_time = models.DateTimeField(null=True, blank=True)

    class Meta:
        app_label = "devhub"
        ordering = ["id"]

    def __str__(self):
        return f"{self.device_key}: {self.content}"


class Employee(models.Model):
    """A person that can be put on terminals."""

    PIN = models.CharField(max_length=24, unique=True)
    first_name = _text(40)
    card_no = _text(20)
    device_password = _text(20)
    verify_mode = models.IntegerField(null=True, blank=True)
    acc_group = models.IntegerField(default=1)
    dev_privilege = models.IntegerField(default=0)
    del_tag = models.IntegerField(default=0)

    class Meta:
        app_label = "devhub"

    def __str__(self):
        return self.PIN

    def pin(self):
        return self.PIN


class BioData(models.Model):
    """One stored biometric template of an employee."""

    employee = models.ForeignKey(Employee, on_delete=models.CASCADE)
    bio_type = models.IntegerField()
    bio_no = models.IntegerField(default=0)
    bio_index = models.IntegerField(default=0)
    bio_tmp = models.TextField(blank=True, default="")
    major_ver = _text(10)
    minor_ver = _text(10)

    class Meta:
        app_label = "devhub"
        ordering = ["id"]
