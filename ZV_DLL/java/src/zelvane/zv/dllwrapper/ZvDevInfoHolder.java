package zelvane.zv.dllwrapper;

/** A device's id, serial number and description. */
public class ZvDevInfoHolder {
    public int mId;
    public String mSerialNo = "";
    public String mDescrptn = "";
}
