"""The parameter lists of the modules' entry points, as inspect.signature
shows them: one table that every test checking a parameter list reads.

SIGNATURES[module][name] is the parameter list of the function `name` (a
method as Class.name), in the order the module binds them. twins(module)
gives Python functions with the same parameter lists, whose TypeError texts
are the interpreter's own.
"""

import types

SIGNATURES = {
    "cipherkit": {
        "auth_code": "(string='', operation='DECODE', key='', expiry=0)",
        "xj_encrypt": "(data, key)",
        "xjEncrypt": "(buffer, key)",
        "xjDecrypt": "(buffer, key)",
        "xjURLDecrypt": "(buffer, key)",
        "bufferDecrypt": "(EncryData, SN)",
        # The one-parameter functions take exactly one positional argument.
        "Get_Md5_Of_String": "(src, /)",
        "Get_Md5_Of_File": "(filename, /)",
        "encryption": "(s, key=90)",
        "decryption": "(s, key=90)",
        "decryption_usb": "(s, /)",
        "get_login": "(realm, username, may_save)",
    },
    "devorders": {
        # The queue, the wipe and the capability probe.
        "appendDevCmdOld": "(dObj, cmdStr, cmdTime=None)",
        "delete_data": "(sn, table, filters='*', Op=None, immediate=False, timeout=0)",
        "set_options": "(id, items, Op=None, immediate=False, timeout=0)",
        "appendDevCmd": "(dObj, cmdStr, cursor=None, cmdTime=None)",
        "appendDevCmdNew": "(SNS, cmdStr, cursor=None, cmdTime=None)",
        "setOptionCmd": "(dObj, optName, optVal)",
        "DevIdentity": "(dev, itype)",
        "isSupportpush": "(device, ifunc='')",
        "set_defaultwgfmt": "(sn)",
        "xj_delete_all_data": "(dObj, exclude_data=['inoutfun'])",
        # The inert entry points: they accept their arguments and do nothing.
        "devNoAlarm": "(dObj, request)",
        "sendTimeZonesToAcc": "(tzobj, sns=None)",
        "sendLevelToAcc": "(empobjs, Levels, snlist=[])",
        "sendLevelToAccEx": "(empobjs, Levels, snlist=[], del_devs=[], flag=0)",
        "xj_send_acc_data": "(emps, snlist, del_devs=[], flag=0)",
        "SendEmpToAccDoor": "(emp, door_no)",
        "deleteEmpfromAcc": "(Levels, empobjs, level_emp_key=[], flag=0)",
        "deleteFirstCardEmpfromAcc": "(objs, emps)",
        "set_dooroptions": "(door_set=None, devs=[])",
        "set_data": "(sn, table, objset)",
        "set_firstcard": "(fOpen, dev)",
        "sendLinkageToAcc": "(linkId, sn=None)",
        "sendMulCardToAcc": "(combopenid, snlist=[])",
        "set_pos_device_option": "(dev)",
        "set_pos_param": "(SN=None)",
        "set_all_pos_data": "(keys)",
        "delete_pos_device_info": "(devset, datalist, op, tablename)",
        "set_pos_device_info": "(devlist, datalist, op, tablename)",
        # The personnel sync.
        "enrollAEmp": "(dev, emp)",
        "appendEmpToDevNew": "(dev, emp, cursor=None, onlyEnrollDev=False, cmdTime=None, "
                             "finger=0, face=0, PIC=0, pvHand=1)",
        "deptEmptoDev": "(dev, emps, cursor=None, finger=0, face=0, PIC=0, Palm=1, Vein=1)",
        "xj_set_data": "(device, tablename, objset, **kargs)",
        "xj_set_all_data": "(device, tablename, objset, is_finger=1, is_face=1, is_pic=1, "
                           "is_pv=1, is_fv=1)",
        "xj_delete_data": "(device, pin, table, cmdTime=None, No=None)",
        "xj_get_emp_cmd": "(emp, device=None, groupId=None)",
        "xj_set_bio_data": "(emp, device, cmdTime, is_finger=1, is_face=1, is_pv=1, is_fv=1, "
                           "active_async=True, batch_model=False, batch_cmds=[])",
        "xj_set_user_data": "(device, objset, **kwargs)",
    },
    "headshot": {
        "XjFaceDet.__init__": "(self, dll_path=None, bgr_input=True, model_file=None, "
                              "model_name=None, lazy_init=True, fake_value=70, ver=3)",
        "XjFaceDet.close": "(self)",
        "XjFaceDet.__enter__": "(self)",
        "XjFaceDet.__exit__": "(self, exc_type, exc_val, exc_tb)",
        "XjFaceDet._bind_functions": "(self)",
        "XjFaceDet.facedetattri_init": "(self, model_file=None, model_name=None)",
        "XjFaceDet.quality_init": "(self)",
        "XjFaceDet.setFakeFlag": "(self, fake_value)",
        "XjFaceDet.quality_free": "(self)",
        "XjFaceDet._parse_attr_str": "(self, b)",
        "XjFaceDet._parse_tobject": "(self, obj)",
        "XjFaceDet.get_face_score_buffer": "(self, im, attr=True, num=1)",
        "XjFaceDet.evaluate_buffer": "(self, im, bgr2rgb=False, attr=True, score=59)",
        "XjFaceDet.evaluate_file": "(self, filepath, **kwargs)",
        "XjFaceDet.set_param": "(self, paramIndex, minres, minface)",
        "XjFaceDet.__del__": "(self)",
        "XjFaceDet.sdk_version": "(self)",
        "XjFaceDet._detect_image_rotation": "(self, im)",
        "XjFaceDet.crop": "(self, original_img, crop_img=None, attr=True, score=60)",
    },
    "sessiongate": {
        # The defaults are the host's objects as imported: the framework's
        # redirect field name and the stand-in host's form class.
        "login": "(request, template_name='registration/login.html', redirect_field_name='next', "
                 "authentication_form=<class "
                 "'mysite.base.admin.forms.auth_user_form.AuthenticationForm'>, "
                 "extra_context=None, redirect_authenticated_user=False)",
        "logon": "(request)",
        "logoff": "(request)",
        "encry_sessiongate": "()",
    },
}


def rows(module, *names):
    """{name: parameter list} of the given names of one module, in the
    order given."""
    table = SIGNATURES[module]
    return {name: table[name] for name in names}


def twins(module, names=None):
    """Python functions with the parameter lists of a module's functions
    (all, or the names given), as attributes of a namespace. Only parameter
    lists whose defaults are written as literals can be twinned."""
    table = SIGNATURES[module]
    ns = {}
    for name in table if names is None else names:
        exec(f"def {name}{table[name]}: pass", ns)
    return types.SimpleNamespace(**{k: v for k, v in ns.items() if k != "__builtins__"})
