"""End to end in a real browser: the stand-in host serves the login page on
localhost, headless Chromium fills it in, and the page's own script
enciphers the credentials (its RC4 and Base64 are written in JavaScript), so
a sign-in that succeeds shows that the page and the extension's decryption
agree."""

import contextlib
import os
import shutil
import tempfile
from urllib.parse import quote

import pytest
import sessiongate
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from mysite.base.models import OperationLog
from mysite.devhub.datasproc import getLocalText
from sessiongate_support import LOGIN_URL, LOGOFF_URL, PASSWORD, fast_passwords, make_user  # noqa: F401

# The sanitizer run preloads its runtime into the interpreter; the browser
# must not inherit it.
_NOT_FOR_THE_BROWSER = {"LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC"}


@contextlib.contextmanager
def chromium_session():
    """Headless Chromium under its driver, kept inside a temporary folder of
    this session that is removed when the browser has quit: the driver's
    and the browser's scratch folders (TMPDIR; the browser's socket path
    lies there and must stay short), the profile, and the home, cache and
    configuration folders (the browser and its settings store write there,
    not into the user's home)."""
    chromium = shutil.which("chromium")
    chromedriver = shutil.which("chromedriver")
    assert chromium and chromedriver, "install the browser and its driver: make browser-deps"
    with tempfile.TemporaryDirectory(prefix="chromium-") as scratch:
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                         "--disable-gpu", "--disable-extensions", "--no-first-run",
                         f"--user-data-dir={scratch}/profile"):
            options.add_argument(argument)
        env = {k: v for k, v in os.environ.items() if k not in _NOT_FOR_THE_BROWSER}
        env["TMPDIR"] = scratch
        env.update(HOME=f"{scratch}/home", XDG_CACHE_HOME=f"{scratch}/cache",
                   XDG_CONFIG_HOME=f"{scratch}/config", XDG_DATA_HOME=f"{scratch}/data")
        driver = webdriver.Chrome(service=Service(executable_path=chromedriver, env=env),
                                  options=options)
        try:
            driver.set_page_load_timeout(30)
            yield driver
        finally:
            driver.quit()


@pytest.fixture
def browser():
    with chromium_session() as driver:
        yield driver


def test_browser_leaves_nothing_in_the_temp_folder(monkeypatch):
    """A browser session, from start to quit, leaves no profile or scratch
    folder behind in the temporary folder it was started under (a fresh one
    here, with a short path as the system's own)."""
    temp = tempfile.mkdtemp(prefix="t-")
    try:
        monkeypatch.setenv("TMPDIR", temp)
        monkeypatch.setattr(tempfile, "tempdir", None)  # gettempdir() reads TMPDIR again
        with chromium_session() as driver:
            driver.get("data:text/html,<p>page</p>")
            assert driver.find_element(By.TAG_NAME, "p").text == "page"
        assert sorted(os.listdir(temp)) == []
    finally:
        shutil.rmtree(temp)


def test_browser_leaves_nothing_in_the_home_folder(monkeypatch, tmp_path):
    """The browser's cache and profile, and what its settings store writes,
    stay out of the user's home (and its cache and configuration folders)."""
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    for name in ("XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
        monkeypatch.delenv(name, raising=False)
    with chromium_session() as driver:
        driver.get("data:text/html,<p>page</p>")
        assert driver.find_element(By.TAG_NAME, "p").text == "page"
    assert sorted(str(p.relative_to(home)) for p in home.rglob("*")) == []


@pytest.fixture
def decryptions(monkeypatch):
    """The handler's calls of the decryption, as (buffer, key) pairs."""
    calls = []
    real = sessiongate.xjDecrypt

    def recording(buffer, key):
        calls.append((buffer, key))
        return real(buffer, key)

    monkeypatch.setattr(sessiongate, "xjDecrypt", recording)
    return calls


def sign_in(browser, username, password, kind="user"):
    browser.find_element(By.NAME, "username").clear()
    browser.find_element(By.NAME, "username").send_keys(username)
    browser.find_element(By.NAME, "password").clear()
    browser.find_element(By.NAME, "password").send_keys(password)
    Select(browser.find_element(By.NAME, "login_user")).select_by_value(kind)
    browser.find_element(By.ID, "sign-in").click()
    status = browser.find_element(By.ID, "login-status")
    WebDriverWait(browser, 20).until(lambda _: status.get_attribute("data-ret"))
    return status.get_attribute("data-ret"), status.text


def test_sign_in_through_the_page_and_out(live_server, transactional_db, fast_passwords,
                                          browser, decryptions):
    make_user("operator")
    base = live_server.url
    browser.get(base + LOGIN_URL)

    assert sign_in(browser, "operator", "not the password") == (
        "1", getLocalText("login_authorize_login_failed"))
    ret, _ = sign_in(browser, "operator", PASSWORD)
    assert ret == "0"

    token = browser.find_element(By.NAME, "csrfmiddlewaretoken").get_attribute("value")
    assert len(decryptions) == 2
    assert all(key == token for _, key in decryptions)
    assert "operator" not in decryptions[1][0]

    # Signed in: the sign-out view runs and sends the browser to the login page.
    browser.get(base + LOGOFF_URL)
    assert browser.current_url == base + LOGIN_URL
    assert list(OperationLog.objects.values_list("action", flat=True)) == [
        getLocalText("adminLog_action_login"),
        getLocalText("adminLog_action_logout"),
    ]
    # Signed out: the sign-out view now wants a sign-in first.
    browser.get(base + LOGOFF_URL)
    assert browser.current_url == base + LOGIN_URL + "?next=" + quote(LOGOFF_URL, safe="/")


def test_employee_signs_in_through_the_page(live_server, transactional_db, fast_passwords,
                                            browser, decryptions):
    make_user("emp1", employee=True)
    browser.get(live_server.url + LOGIN_URL)
    assert sign_in(browser, "emp1", PASSWORD, kind="employee")[0] == "0"
    assert len(decryptions) == 1
